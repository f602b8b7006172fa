// The callback registry through which every native answer arrives, and `invoke`.
const osName = __TEMPLATE_os_name__
const protocolScheme = __TEMPLATE_protocol_scheme__
const internals = window.__ORRIN_INTERNALS__

Object.defineProperty(internals, 'convertFileSrc', {
  value: function (filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath)
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`
  }
})

const callbacks = new Map()

// Identifiers are random, so that a page cannot guess another's, and never one still in use:
// with thousands of calls in flight, a repeated draw would otherwise replace a waiting callback
// and leave its call unanswered for good. They are drawn 64 at a time: every command registers
// two, and one call to the random source per command measurably slowed each round trip.
// The buffer is made by the first call: a typed array made as every page starts would bring the
// engine's typed-array code into the memory of pages that never call.
let drawn = null
let undrawn = 0

function drawIdentifier() {
  if (undrawn === 0) {
    if (drawn === null) drawn = new Uint32Array(64)
    window.crypto.getRandomValues(drawn)
    undrawn = drawn.length
  }
  return drawn[--undrawn]
}

function registerCallback(callback, once) {
  let identifier
  do {
    identifier = drawIdentifier()
  } while (callbacks.has(identifier))
  callbacks.set(identifier, (data) => {
    if (once) unregisterCallback(identifier)
    return callback && callback(data)
  })
  return identifier
}

function unregisterCallback(id) {
  callbacks.delete(id)
}

function runCallback(id, data) {
  const callback = callbacks.get(id)
  if (callback) {
    callback(data)
  } else {
    console.warn(
      `[ORRIN] Couldn't find callback id ${id}. This can happen when the page was reloaded while the native side was still running an asynchronous operation.`
    )
  }
}

Object.defineProperty(internals, 'transformCallback', { value: registerCallback })
Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback })
Object.defineProperty(internals, 'runCallback', { value: runCallback })
Object.defineProperty(internals, 'callbacks', { value: callbacks })

const ipcQueue = []
let waitingForIpc = false

function waitForIpc() {
  if ('ipc' in internals) {
    for (const action of ipcQueue.splice(0)) action()
  } else {
    setTimeout(waitForIpc, 50)
  }
}

Object.defineProperty(internals, 'invoke', {
  value: function (cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = registerCallback((data) => {
        resolve(data)
        unregisterCallback(error)
      }, true)
      const error = registerCallback((data) => {
        reject(data)
        unregisterCallback(callback)
      }, true)

      const action = () => {
        internals.ipc({ cmd, callback, error, payload, options })
      }
      if ('ipc' in internals) {
        action()
      } else {
        ipcQueue.push(action)
        if (!waitingForIpc) {
          waitingForIpc = true
          waitForIpc()
        }
      }
    })
  }
})
