// Zoom shortcuts: Cmd/Ctrl with "-", "=" or "+", "0", and Ctrl with the mouse wheel.
const osName = __TEMPLATE_os_name__
const minimum = 0.2
const maximum = 10
const step = 0.2
let level = 1

function apply(next) {
  level = Math.min(maximum, Math.max(minimum, next))
  window.__ORRIN_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level })
}

window.addEventListener('keydown', (event) => {
  const modifier = osName === 'macos' ? event.metaKey : event.ctrlKey
  if (!modifier) return
  if (event.key === '-') apply(level - step)
  else if (event.key === '=' || event.key === '+') apply(level + step)
  else if (event.key === '0') apply(1)
})

window.addEventListener(
  'mousewheel',
  (event) => {
    if (!event.ctrlKey) return
    event.preventDefault()
    apply(event.deltaY < 0 ? level + step : level - step)
  },
  { passive: false }
)
