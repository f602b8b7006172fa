// Delivers one emission to the page's listeners with the given event ids.
Object.defineProperty(window, __RAW_dispatcher_name__, {
  value: (eventData, ids) => {
    const registry = window[__RAW_registry_name__]
    const listeners = (registry && registry[eventData.event]) || []
    for (const id of ids) {
      const listener = listeners[id]
      if (listener) {
        eventData.id = id
        window.__ORRIN_INTERNALS__.runCallback(listener.handlerId, eventData)
      }
    }
  }
})
