function deepFreeze(object) {
  for (const name of Object.getOwnPropertyNames(object)) {
    const value = object[name]
    if (typeof value === 'object' && value !== null) deepFreeze(value)
  }
  return Object.freeze(object)
}

Object.defineProperty(window.__ORRIN_INTERNALS__, '__ORRIN_PATTERN__', {
  value: deepFreeze(__TEMPLATE_pattern__)
})
