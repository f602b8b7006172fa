// An index loop: a for-of loop, run as every page starts, would bring the engine's iteration code
// into every page's memory for a pattern of one key.
function deepFreeze(object) {
  const names = Object.getOwnPropertyNames(object)
  for (let i = 0; i < names.length; i++) {
    const value = object[names[i]]
    if (typeof value === 'object' && value !== null) deepFreeze(value)
  }
  return Object.freeze(object)
}

Object.defineProperty(window.__ORRIN_INTERNALS__, '__ORRIN_PATTERN__', {
  value: deepFreeze(__TEMPLATE_pattern__)
})
