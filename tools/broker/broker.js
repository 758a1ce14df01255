#!/usr/bin/env node
// MQTT over WebSocket broker for the tests and the recorded world: listens on 127.0.0.1 at
// path "/mqtt" (subprotocol "mqtt" required), prints the chosen port on stdout and exits
// when its stdin closes or its parent goes away.
//
//   node broker.js [--port N] [--refuse-prefix P] [--log]
//                  [--flashes SCENARIO [--start T] [--tick MS] [--seed N]]
//
// --port N           listen on N instead of a free port (a restart on the same port)
// --refuse-prefix P  refuse clients whose id starts with P (CONNACK 5, not authorised)
// --log              one line on stderr per connect, subscription, publication, disconnect,
//                    and per scenario second with flashes ("second N: K flashes, T in all")
// --flashes S        publish the lightning of scenario S (a name in scenarios/ or a path to
//                    a JSON file); see scenarios/README.md
// --start T          scenario time of the first tick, ISO-8601 or milliseconds since the
//                    epoch (default: now); flash stamps follow from it, so a test on a fake
//                    clock gets flashes stamped on its own clock
// --tick MS          real milliseconds between two scenario seconds (default 1000)
// --seed N           another seed than the scenario's
//
// POST /publish?topic=T on the same port publishes the request body on T (QoS 0); the
// fixture backend's Level II replay sends its chunk notices this way.
'use strict'

const http = require('http')
const path = require('path')
const Aedes = require('aedes')
const { WebSocketServer, createWebSocketStream } = require('ws')
const { loadScenario, flashesAt, groupByTopic } = require('./flashes')

function option (name) {
  const i = process.argv.indexOf(name)
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : undefined
}

function fail (message) {
  process.stderr.write(`broker: ${message}\n`)
  process.exit(2)
}

const port = Number(option('--port') || 0)
const refusePrefix = option('--refuse-prefix')
const logging = process.argv.includes('--log')

function log (line) {
  if (logging) process.stderr.write(`broker: ${line}\n`)
}

// MQTT 3.1 caps client ids at 23 characters; the app's ids are longer.
const broker = new Aedes({ maxClientsIdLength: 128 })
if (refusePrefix) {
  broker.authenticate = (client, username, password, done) => {
    if (client.id.startsWith(refusePrefix)) {
      log(`refuse ${client.id}`)
      const error = new Error('not authorised')
      error.returnCode = 5
      done(error, false)
    } else {
      done(null, true)
    }
  }
}

broker.on('client', (client) => log(`connect ${client.id}`))
broker.on('clientDisconnect', (client) => log(`disconnect ${client.id}`))
broker.on('subscribe', (subs, client) => {
  for (const s of subs) log(`subscribe ${client ? client.id : '-'} ${s.topic} qos ${s.qos}`)
})
broker.on('unsubscribe', (topics, client) => {
  for (const t of topics) log(`unsubscribe ${client ? client.id : '-'} ${t}`)
})
broker.on('publish', (packet, client) => {
  if (packet.topic.startsWith('$SYS/')) return
  log(`publish ${packet.topic} ${packet.payload.length} bytes from ${client ? client.id : 'world'}`)
})

function publish (topic, payload) {
  broker.publish({ cmd: 'publish', topic, payload: Buffer.from(payload), qos: 0, retain: false },
    () => {})
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1')
  if (req.method === 'POST' && url.pathname === '/publish' && url.searchParams.get('topic')) {
    const chunks = []
    req.on('data', (c) => chunks.push(c))
    req.on('end', () => {
      publish(url.searchParams.get('topic'), Buffer.concat(chunks))
      res.writeHead(204)
      res.end()
    })
    return
  }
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

// Lightning: each tick publishes one scenario second's flashes, grouped by their cell.
function startFlashes (name) {
  let scenario
  try {
    scenario = loadScenario(name, path.join(__dirname, 'scenarios'))
  } catch (err) {
    fail(`scenario ${name}: ${err.message}`)
  }
  if (option('--seed') !== undefined) scenario.seed = Number(option('--seed'))
  const startText = option('--start')
  let start
  if (startText !== undefined) {
    start = /^\d+$/.test(startText) ? Number(startText) : Date.parse(startText)
    if (!Number.isFinite(start)) fail(`--start ${startText}: not a time`)
  }
  const tick = Number(option('--tick') || 1000)
  if (!(tick > 0)) fail('--tick must be a positive number of milliseconds')
  let second = 0
  let total = 0
  const publishSecond = () => {
    // Without a start the stamps follow the wall clock, so timer drift never ages them.
    const now = start === undefined ? Date.now() : start + second * 1000
    const flashes = flashesAt(scenario, second, now)
    for (const single of scenario.single) {
      if (single.second === second) log(`single flash at second ${second}`)
    }
    for (const [topic, group] of groupByTopic(flashes)) {
      publish(topic, JSON.stringify({ flashes: group }))
    }
    total += flashes.length
    if (flashes.length) log(`second ${second}: ${flashes.length} flashes, ${total} in all`)
    ++second
  }
  if (!scenario.start_on_subscribe) {
    setInterval(publishSecond, tick)
    return
  }
  // Second 0 is the first subscription to a lightning topic: nothing is published before
  // somebody listens.
  const begin = (subs) => {
    if (!subs.some((s) => s.topic.startsWith('orvanta/glm/'))) return
    broker.removeListener('subscribe', begin)
    log('flashes start')
    setInterval(publishSecond, tick)
  }
  broker.on('subscribe', begin)
}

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
  const scenario = option('--flashes')
  if (scenario) startFlashes(scenario)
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
process.on('SIGINT', quit)
