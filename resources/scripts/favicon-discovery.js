// Lists the icons the page declares: plain icons before touch icons, at most 16, as absolute addresses.
(() => {
  const wanted = /(^|\s)(icon|apple-touch-icon)(\s|$)/i;
  const links = Array.from(document.querySelectorAll("link[rel]")).filter((link) => {
    if (!wanted.test(link.getAttribute("rel") || "")) return false;
    const media = link.getAttribute("media");
    return !media || window.matchMedia(media).matches;
  });
  const touch = (link) => ((link.getAttribute("rel") || "").includes("apple-touch-icon") ? 1 : 0);
  // Array.prototype.sort is stable.
  links.sort((a, b) => touch(a) - touch(b));
  return links.slice(0, 16).map((link) => link.href);
})();
