// Marks the page as running inside the app and creates the internals object every other bridge
// script fills in.
Object.defineProperty(window, 'isOrrin', { value: true })

if (!window.__ORRIN_INTERNALS__) {
  Object.defineProperty(window, '__ORRIN_INTERNALS__', { value: { plugins: {} } })
}
