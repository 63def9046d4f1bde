  // The browser's own install button on the store's detail pages. Runs in an isolated world; the native
  // side supplies storeOrigin, token and the first state above.
  const promotionHosts = ['www.google.com', 'google.com'];
  if (location.protocol !== 'https:' || location.hostname !== storeOrigin.host || location.port !== storeOrigin.port ||
      window.top !== window || window.__quenmarExtensionStore !== undefined) {
    return;
  }

  const controls = new Map();
  const promotions = new Map();
  const colourCache = new Map();
  let activeIdentifier = null;
  let lastPlacement = null;
  let queued = null;
  let disposed = false;

  function post(action, extra) {
    try {
      window.webkit.messageHandlers.quenmarExtensionStore.postMessage(
        Object.assign({ token, action, identifier: pageIdentifier() }, extra || {}));
    } catch (error) {}
  }

  function pageIdentifier() {
    const match = /^\/detail\/(?:[^/]+\/)?([a-p]{32})\/?$/.exec(location.pathname);
    return match ? match[1] : null;
  }

  function isVisible(element) {
    if (!element.isConnected || element.getClientRects().length === 0) return false;
    if (getComputedStyle(element).visibility === 'hidden') return false;
    return !element.closest('[aria-hidden="true"]');
  }

  function restoreControls() {
    for (const [button, record] of controls) {
      record.original.style.display = record.display;
      button.remove();
    }
    controls.clear();
  }

  function isChromeDownloadLink(link) {
    if (link.protocol !== 'https:' || !promotionHosts.includes(link.hostname)) return false;
    const segments = link.pathname.split('/').filter((part, index) => index > 0);
    if (segments[0] === 'chrome') return true;
    return segments[0] === 'intl' && segments.length >= 3 && segments[2] === 'chrome';
  }

  function hide(element) {
    if (!promotions.has(element)) promotions.set(element, element.style.display);
    if (element.style.display !== 'none') element.style.display = 'none';
  }

  function hidePromotions() {
    for (const dialog of document.querySelectorAll('[role="dialog"]')) {
      const logo = [...dialog.querySelectorAll('img')].some((image) => (image.getAttribute('src') || '').includes('/productlogos/chrome/'));
      if (logo && [...dialog.querySelectorAll('a[href]')].some(isChromeDownloadLink)) hide(dialog);
    }
    for (const banner of document.querySelectorAll('[jscontroller="o2G9me"]')) {
      if (!banner.querySelector('.xX710b button[jsname="oGfC5c"]')) continue;
      if (banner.querySelector('h1') || banner.querySelector('[data-quenmar-store-install]')) continue;
      hide(banner);
    }
  }

  function parseColour(text) {
    if (colourCache.has(text)) return colourCache.get(text);
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = '#000';
    context.fillStyle = text;
    context.fillRect(0, 0, 1, 1);
    const data = context.getImageData(0, 0, 1, 1).data;
    const alpha = data[3] / 255;
    const colour = alpha === 0 ? [0, 0, 0, 0] : [data[0] / 255 / alpha, data[1] / 255 / alpha, data[2] / 255 / alpha, alpha].map((v, i) => i < 3 ? Math.min(v, 1) : v);
    colourCache.set(text, colour);
    return colour;
  }

  function over(top, bottom) {
    const alpha = top[3] + bottom[3] * (1 - top[3]);
    if (alpha === 0) return [0, 0, 0, 0];
    const channel = (i) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / alpha;
    return [channel(0), channel(1), channel(2), alpha];
  }

  function luminance(colour) {
    const linear = (v) => (v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
    return 0.2126 * linear(colour[0]) + 0.7152 * linear(colour[1]) + 0.0722 * linear(colour[2]);
  }

  function contrast(a, b) {
    const [lighter, darker] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (lighter + 0.05) / (darker + 0.05);
  }

  function readableColour(button) {
    let backdrop = [0, 0, 0, 0];
    let black = [0, 0, 0, 1];
    let white = [1, 1, 1, 1];
    for (let element = button; element; element = element.parentElement) {
      const style = getComputedStyle(element);
      const background = parseColour(style.backgroundColor);
      const opacity = parseFloat(style.opacity);
      backdrop = over(backdrop, background);
      black = over(black, background);
      white = over(white, background);
      if (!isNaN(opacity)) {
        backdrop[3] *= opacity;
        black[3] *= opacity;
        white[3] *= opacity;
      }
    }
    const scheme = getComputedStyle(document.documentElement).colorScheme || '';
    const prefersDark = window.matchMedia('(prefers-color-scheme: dark)').matches;
    const dark = scheme.includes('dark') && (!scheme.includes('light') || prefersDark);
    const canvas = dark ? [0.07, 0.07, 0.07, 1] : [1, 1, 1, 1];
    const back = over(backdrop, canvas);
    const whiteContrast = contrast(over(white, canvas), back);
    const blackContrast = contrast(over(black, canvas), back);
    return whiteContrast >= blackContrast ? 'rgb(255, 255, 255)' : 'rgb(0, 0, 0)';
  }

  function setStyle(button, name, value) {
    if (button.style.getPropertyValue(name) !== value || button.style.getPropertyPriority(name) !== 'important') {
      button.style.setProperty(name, value, 'important');
    }
  }

  function render(button) {
    const identifier = activeIdentifier;
    const installed = !!identifier && state.installed.includes(identifier);
    const busy = !!identifier && state.busy.includes(identifier);
    const label = installed ? state.labels.added : busy ? state.labels.installing : state.labels.add;
    if (button.textContent !== label) button.textContent = label;
    if (button.getAttribute('aria-label') !== label) button.setAttribute('aria-label', label);
    const disabled = !identifier || !state.available || installed || state.blocked;
    if (button.disabled !== disabled) button.disabled = disabled;
    const aria = disabled ? 'true' : 'false';
    if (button.getAttribute('aria-disabled') !== aria) button.setAttribute('aria-disabled', aria);
    const colour = readableColour(button);
    setStyle(button, 'color', colour);
    setStyle(button, '-webkit-text-fill-color', colour);
  }

  function isStoreButton(button) {
    if (controls.has(button) || button.hasAttribute('data-quenmar-store-install')) return false;
    if (!(button.disabled || button.getAttribute('aria-disabled') === 'true')) return false;
    for (const record of controls.values()) {
      if (record.original === button) return false;
    }
    if (!isVisible(button)) return false;
    const text = (button.textContent || '').trim() || button.getAttribute('aria-label') || '';
    return text.toLowerCase().includes('chrome');
  }

  function replace(original) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = original.className;
    button.style.cssText = original.style.cssText;
    button.style.cursor = 'pointer';
    button.style.setProperty('font-size', '16px', 'important');
    button.style.setProperty('font-weight', '500', 'important');
    button.setAttribute('data-quenmar-store-install', '');
    controls.set(button, { original, display: original.style.display });
    original.style.display = 'none';
    original.after(button);
    render(button);
  }

  function reconcile() {
    queued = null;
    if (disposed) return;
    const identifier = pageIdentifier();
    if (identifier !== activeIdentifier) {
      restoreControls();
      activeIdentifier = identifier;
      lastPlacement = null;
    }
    for (const [button, record] of [...controls]) {
      if (!button.isConnected || !record.original.isConnected) {
        record.original.style.display = record.display;
        button.remove();
        controls.delete(button);
      }
    }
    if (state && state.available) hidePromotions();
    if (identifier && state && state.available) {
      for (const candidate of document.querySelectorAll('button')) {
        if (isStoreButton(candidate)) replace(candidate);
      }
    }
    for (const button of controls.keys()) render(button);
    const placed = !!identifier && [...controls.keys()].some(isVisible);
    const placement = (identifier || '') + ':' + (placed ? 'true' : 'false');
    if (placement !== lastPlacement) {
      lastPlacement = placement;
      post('placement', { placed });
    }
  }

  function schedule() {
    if (disposed || queued !== null) return;
    queued = setTimeout(reconcile, 60);
  }

  function onClick(event) {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (!button || !controls.has(button)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // A click made by a script must not start an installation.
    const activated = navigator.userActivation ? navigator.userActivation.isActive : true;
    if (event.isTrusted && activated && !button.disabled && isVisible(button)) post('install');
  }

  function onSchemeChange() {
    colourCache.clear();
    schedule();
  }

  const observer = new MutationObserver(schedule);
  observer.observe(document.documentElement, {
    subtree: true, childList: true, characterData: true,
    attributeFilter: ['class', 'style', 'hidden', 'disabled', 'aria-disabled', 'aria-hidden', 'role', 'src', 'href', 'jscontroller',
                      'jsname', 'data-theme', 'data-color-mode', 'data-color-scheme', 'theme'],
  });
  const schemeQuery = window.matchMedia('(prefers-color-scheme: dark)');
  const listeners = [
    [window, 'popstate', schedule, false], [window, 'resize', schedule, false], [window, 'load', schedule, true],
    [window, 'transitionend', schedule, true], [window, 'click', onClick, true], [schemeQuery, 'change', onSchemeChange, false],
  ];
  for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener, capture);
  const watch = setInterval(() => {
    if (pageIdentifier() !== activeIdentifier) schedule();
  }, 350);

  window.__quenmarExtensionStore = {
    update(next) {
      state = next;
      lastPlacement = null;
      schedule();
    },
    dispose() {
      disposed = true;
      observer.disconnect();
      clearInterval(watch);
      if (queued !== null) clearTimeout(queued);
      queued = null;
      for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener, capture);
      restoreControls();
      for (const [element, display] of promotions) element.style.display = display;
      promotions.clear();
      delete window.__quenmarExtensionStore;
    },
  };

  post('ready');
  reconcile();
