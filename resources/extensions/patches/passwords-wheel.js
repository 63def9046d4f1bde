(() => {
  "use strict";
  // The completion list scrolls itself: the frame host does not pass wheel scrolling on.
  addEventListener("wheel", (event) => {
    if (event.ctrlKey || event.metaKey || event.defaultPrevented || !event.cancelable) return;
    event.preventDefault();
    const scroller = document.scrollingElement ?? document.documentElement;
    let scaleX = 1, scaleY = 1;
    if (event.deltaMode === WheelEvent.DOM_DELTA_LINE) {
      const lineHeight = parseFloat(getComputedStyle(document.body).lineHeight);
      scaleX = scaleY = Number.isFinite(lineHeight) ? lineHeight : 16;
    } else if (event.deltaMode === WheelEvent.DOM_DELTA_PAGE) {
      scaleX = scroller.clientWidth;
      scaleY = scroller.clientHeight;
    }
    scroller.scrollBy({ left: event.deltaX * scaleX, top: event.deltaY * scaleY, behavior: "instant" });
  }, { capture: true, passive: false });
})();
