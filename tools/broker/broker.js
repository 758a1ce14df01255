#!/usr/bin/env node
// MQTT over WebSocket broker for the tests: listens on 127.0.0.1 at path
// "/mqtt" (subprotocol "mqtt" required), prints the chosen port on stdout and
// exits when its stdin closes or its parent goes away.
//
//   node broker.js [--port N] [--refuse-prefix P]
//
// --port N           listen on N instead of a free port (a restart on the same port)
// --refuse-prefix P  refuse clients whose id starts with P (CONNACK 5, not authorised)
'use strict'

const http = require('http')
const Aedes = require('aedes')
const { WebSocketServer, createWebSocketStream } = require('ws')

function option (name) {
  const i = process.argv.indexOf(name)
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : undefined
}

const port = Number(option('--port') || 0)
const refusePrefix = option('--refuse-prefix')

// MQTT 3.1 caps client ids at 23 characters; the app's ids are longer.
const broker = new Aedes({ maxClientsIdLength: 128 })
if (refusePrefix) {
  broker.authenticate = (client, username, password, done) => {
    if (client.id.startsWith(refusePrefix)) {
      const error = new Error('not authorised')
      error.returnCode = 5
      done(error, false)
    } else {
      done(null, true)
    }
  }
}

const server = http.createServer((req, res) => {
  res.writeHead(404)
  res.end()
})
const wss = new WebSocketServer({
  server,
  handleProtocols: (protocols) => (protocols.has('mqtt') ? 'mqtt' : false)
})
wss.on('connection', (socket, req) => {
  if (socket.protocol !== 'mqtt' || req.url !== '/mqtt') {
    socket.close(1002, 'expected subprotocol mqtt at /mqtt')
    return
  }
  const stream = createWebSocketStream(socket)
  stream.on('error', () => stream.destroy())
  broker.handle(stream, req)
})

function quit () {
  wss.clients.forEach((c) => c.terminate())
  broker.close(() => process.exit(0))
  setTimeout(() => process.exit(0), 500).unref()
}

server.on('error', (err) => {
  process.stderr.write(`broker: ${err.message}\n`)
  process.exit(1)
})
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`)
})

process.stdin.on('end', quit)
process.stdin.on('close', quit)
process.stdin.on('error', quit)
process.stdin.resume()
const parent = process.ppid
setInterval(() => {
  if (process.ppid !== parent) quit()
}, 1000).unref()
process.on('SIGTERM', quit)
