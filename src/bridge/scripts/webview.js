window.print = function () {
  return window.__ORRIN_INTERNALS__.invoke('plugin:webview|print')
}
