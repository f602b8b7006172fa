Object.defineProperty(window.__ORRIN_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __RAW_window_label__ },
    currentWebview: { label: __RAW_webview_label__ }
  }
})
