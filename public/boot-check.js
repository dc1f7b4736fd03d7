// Start-up watchdog. A plain script of the page's own origin (the content policy allows no inline
// script), run before the UI code and also when that code never loads. The resume mark names match
// src/app/boot/resume.ts.
(function bootCheck() {
  'use strict';
  var RESUME_KEY = 'veltra.boot-resume';
  var RESUME_PARAM = 'boot-resume';
  var RESUME_RECENT_MS = 10000;
  var WATCHDOG_MS = 15000;

  function takeStoredResume() {
    try {
      var stored = window.sessionStorage.getItem(RESUME_KEY);
      window.sessionStorage.removeItem(RESUME_KEY);
      return Number(stored) || 0;
    } catch {
      return 0;
    }
  }

  function takeAddressResume() {
    var url = new URL(window.location.href);
    if (!url.searchParams.has(RESUME_PARAM)) return 0;
    var at = Number(url.searchParams.get(RESUME_PARAM)) || 0;
    url.searchParams.delete(RESUME_PARAM);
    window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
    return at;
  }

  // A page reloaded in the middle of opening shows the finished logo at once.
  function finishLogo() {
    var logo = document.querySelector('#boot-cover svg');
    if (!logo || typeof logo.getAnimations !== 'function') return;
    logo.getAnimations({ subtree: true }).forEach(function (animation) {
      if (Number.isFinite(animation.effect.getComputedTiming().endTime)) animation.finish();
    });
  }

  function offerReload() {
    var app = document.getElementById('app');
    var fallback = document.getElementById('boot-fallback');
    if (!app || !fallback || app.firstChild) return;
    fallback.hidden = false;
    var cover = document.getElementById('boot-cover');
    if (cover) cover.remove();
    var button = fallback.querySelector('button');
    if (button) {
      button.addEventListener('click', function () {
        window.location.reload();
      });
    }
    // The UI may still arrive late: the fallback goes away as soon as it draws.
    new MutationObserver(function (_records, observer) {
      if (!app.firstChild) return;
      fallback.hidden = true;
      observer.disconnect();
    }).observe(app, { childList: true });
  }

  var resumedAt = Math.max(takeStoredResume(), takeAddressResume());
  if (resumedAt > 0 && Date.now() - resumedAt < RESUME_RECENT_MS) finishLogo();
  window.setTimeout(offerReload, WATCHDOG_MS);
})();
