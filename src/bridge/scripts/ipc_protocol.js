// The command transport: POSTs each command to the `ipc` URL scheme and falls back, for the rest
// of the page's life, to the script message handler when that fails (a Content-Security-Policy
// that blocks the scheme, for example).
const processIpcMessage = __RAW_process_ipc_message_fn__
const osName = __TEMPLATE_os_name__
const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
const invokeKey = __TEMPLATE_invoke_key__
let customProtocolIpcFailed = false

// The custom scheme works everywhere but on Android, where only channel fetches use it.
const canUseCustomProtocol = osName !== 'android'

function readBody(response) {
  const contentType = (response.headers.get('content-type') || '').split(',')[0]
  switch (contentType) {
    case 'application/json':
      return response.json()
    case 'text/plain':
      return response.text()
    default:
      return response.arrayBuffer()
  }
}

function sendIpcMessage(message) {
  const { cmd, callback, error, payload, options } = message

  if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
    const { contentType, data } = processIpcMessage(payload)
    const own = {
      'Content-Type': contentType,
      'Orrin-Callback': String(callback),
      'Orrin-Error': String(error),
      'Orrin-Invoke-Key': invokeKey
    }
    // A plain object is measurably cheaper per request than a Headers object, which is only
    // needed to merge the caller's own headers (any form fetch takes); ours win on a clash.
    let headers = own
    if (options && options.headers) {
      headers = new Headers(options.headers)
      for (const name of Object.keys(own)) headers.set(name, own[name])
    }

    // Only a failed request or body read switches transports; a throwing page callback
    // must not send the command a second time.
    const failed = (e) => {
      console.warn(
        'IPC custom protocol failed, Orrin will now use the postMessage interface instead',
        e
      )
      customProtocolIpcFailed = true
      sendIpcMessage(message)
    }
    // The answer goes to its callback straight from the body's promise: each further promise
    // in the chain measurably lengthened every round trip.
    fetch(window.__ORRIN_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
      method: 'POST',
      body: data,
      headers
    }).then((response) => {
      const callbackId = response.headers.get('Orrin-Response') === 'ok' ? callback : error
      readBody(response).then((data) => {
        window.__ORRIN_INTERNALS__.runCallback(callbackId, data)
      }, failed)
    }, failed)
  } else {
    const { data } = processIpcMessage({
      cmd,
      callback,
      error,
      options: {
        ...options,
        customProtocolIpcBlocked: customProtocolIpcFailed
      },
      payload,
      __ORRIN_INVOKE_KEY__: invokeKey
    })
    window.ipc.postMessage(data)
  }
}

Object.defineProperty(window.__ORRIN_INTERNALS__, 'postMessage', { value: sendIpcMessage })
