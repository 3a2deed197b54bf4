// The opener's link interception: a "_blank" link, or any link clicked with Control or Shift,
// whose scheme the system's handlers take, opens outside the web view.
(() => {
  "use strict";
  const SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.closest && node.matches("a[href], area[href]"));
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch (_) {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    if (window.orvu) window.orvu.opener.openUrl(url.href).catch(() => {});
  });
})();
