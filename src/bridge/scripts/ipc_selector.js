// The channel selector: hands each command message to the transport the pattern calls for.
// The isolation machinery is inert under the "brownfield" pattern.
const isolationOrigin = __TEMPLATE_isolation_origin__
const pattern = window.__ORRIN_INTERNALS__.__ORRIN_PATTERN__.pattern
const isolation = { ready: false, queue: [] }

function isIsolationMessage(data) {
  if (typeof data !== 'object' || data === null) return false
  if (typeof data.payload !== 'object' || data.payload === null) return false
  const keys = Object.keys(data.payload)
  return (
    keys.length > 0 &&
    keys.every((key) => key === 'contentType' || key === 'nonce' || key === 'payload')
  )
}

function isIsolationPostable(data) {
  return (
    typeof data === 'object' &&
    data !== null &&
    'callback' in data &&
    'error' in data &&
    !isIsolationMessage(data)
  )
}

function toIpc(value) {
  if (Array.isArray(value)) return value.map(toIpc)
  if (typeof value === 'object' && value !== null) {
    if ('__ORRIN_TO_IPC_KEY__' in value) return value['__ORRIN_TO_IPC_KEY__']()
    const out = {}
    for (const [key, member] of Object.entries(value)) out[key] = toIpc(member)
    return out
  }
  return value
}

function sendToIsolation(message) {
  const frame = document.querySelector('iframe#__orrin_isolation__')
  if (frame && !frame.src.startsWith(isolationOrigin)) {
    console.error('Orrin IPC found an isolation iframe, but it had the wrong origin')
    return
  }
  if (!frame || !frame.contentWindow) {
    console.error(
      'Orrin IPC could not find the Isolation Pattern frame window; the message was dropped',
      message
    )
    return
  }
  frame.contentWindow.postMessage(toIpc(message), '*')
}

function ipc(message) {
  switch (pattern) {
    case 'brownfield':
      window.__ORRIN_INTERNALS__.postMessage(message)
      return
    case 'isolation':
      if (!isIsolationPostable(message)) {
        console.error(
          'Orrin IPC: the Isolation Pattern got an invalid isolation message payload',
          message
        )
        return
      }
      if (isolation.ready) sendToIsolation(message)
      else isolation.queue.push(message)
      return
    case 'error':
      console.error(
        'Orrin IPC found a Orrin Pattern, but it was an error. Check for other log messages to find the cause.'
      )
      return
    default:
      console.error('Orrin IPC did not find a Orrin Pattern that it understood.')
  }
}

if (pattern === 'isolation') {
  window.addEventListener(
    'message',
    (event) => {
      if (event.data === '__ORRIN_ISOLATION_READY__') {
        isolation.ready = true
        for (const message of isolation.queue.splice(0)) sendToIsolation(message)
      } else if (isIsolationMessage(event.data)) {
        window.__ORRIN_INTERNALS__.postMessage(event.data)
      }
    },
    false
  )
}

Object.defineProperty(window.__ORRIN_INTERNALS__, 'ipc', { value: Object.freeze(ipc) })
