// Drag regions: elements marked with data-orrin-drag-region move (and, double-clicked, maximise)
// the window.
const osName = __TEMPLATE_os_name__
const dragAttribute = 'data-orrin-drag-region'
// Made by the first mouse-down: sets filled from arrays as every page starts would bring the
// engine's iteration code into the memory of pages that never look for a drag region.
let clickableTags = null
let interactiveRoles = null

function isClickable(element) {
  if (clickableTags === null) {
    clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
    interactiveRoles = new Set([
      'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'
    ])
  }
  if (clickableTags.has(element.tagName)) return true
  const editable = element.getAttribute('contenteditable')
  if (editable !== null && editable !== 'false') return true
  const tabindex = element.getAttribute('tabindex')
  if (tabindex !== null && tabindex !== '-1') return true
  const role = element.getAttribute('role')
  return role !== null && interactiveRoles.has(role)
}

function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) continue
    const value = element.getAttribute(dragAttribute)
    if (value === null) {
      if (isClickable(element)) return false
      continue
    }
    if (value === 'false') return false
    if (value === 'deep') return true
    if (value === '' || value === 'true') return element === event.target
  }
  return false
}

let doubleClickStart = null

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return
  if (!isDragRegion(event)) return
  if (osName === 'macos' && event.detail === 2) {
    // Maximising waits for the mouse-up at the same spot.
    doubleClickStart = [event.clientX, event.clientY]
    return
  }
  event.preventDefault()
  event.stopImmediatePropagation()
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
  window.__ORRIN_INTERNALS__.invoke('plugin:window|' + command)
})

if (osName === 'macos') {
  document.addEventListener('mouseup', (event) => {
    if (event.button !== 0 || event.detail !== 2 || doubleClickStart === null) return
    const [x, y] = doubleClickStart
    doubleClickStart = null
    if (event.clientX === x && event.clientY === y && isDragRegion(event)) {
      window.__ORRIN_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')
    }
  })
}
