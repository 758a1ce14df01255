// Lightning scenarios: storms placed by distance and bearing from a point, drifting, each
// flashing at its own rate within its radius, plus scattered flashes. The flashes of one
// scenario second depend only on the seed and that second, so a run can be repeated.
'use strict'

const fs = require('fs')
const path = require('path')

const EARTH_MILES = 3958.7613
const BASE32 = '0123456789bcdefghjkmnpqrstuvwxyz'
const ROOT = 'orvanta/glm/v1'

function loadScenario (name, folder) {
  const file = name.endsWith('.json') ? name : path.join(folder, `${name}.json`)
  const s = JSON.parse(fs.readFileSync(file, 'utf8'))
  const number = (v, what) => {
    if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`${what} must be a number`)
    return v
  }
  number(s.center && s.center.lat, 'center.lat')
  number(s.center && s.center.lon, 'center.lon')
  s.seed = s.seed === undefined ? 1 : number(s.seed, 'seed')
  s.storms = s.storms || []
  s.storms.forEach((st, i) => {
    for (const k of ['distance_mi', 'bearing_deg', 'rate_per_min', 'radius_mi']) {
      number(st[k], `storms[${i}].${k}`)
    }
    if (!Array.isArray(st.energy_j) || st.energy_j.length !== 2) {
      throw new Error(`storms[${i}].energy_j must be [lowest, highest]`)
    }
    if (st.from_s !== undefined) number(st.from_s, `storms[${i}].from_s`)
    if (st.until_s !== undefined) number(st.until_s, `storms[${i}].until_s`)
  })
  s.start_on_subscribe = s.start_on_subscribe === true
  s.single = s.single || []
  s.single.forEach((f, i) => {
    for (const k of ['second', 'distance_mi', 'bearing_deg', 'energy_j']) {
      number(f[k], `single[${i}].${k}`)
    }
  })
  return s
}

// Point at `miles` along `bearing` (degrees) from (lat, lon), on a sphere.
function destination (lat, lon, miles, bearing) {
  const d = miles / EARTH_MILES
  const t = bearing * Math.PI / 180
  const p1 = lat * Math.PI / 180
  const l1 = lon * Math.PI / 180
  const p2 = Math.asin(Math.sin(p1) * Math.cos(d) + Math.cos(p1) * Math.sin(d) * Math.cos(t))
  const l2 = l1 + Math.atan2(Math.sin(t) * Math.sin(d) * Math.cos(p1),
    Math.cos(d) - Math.sin(p1) * Math.sin(p2))
  return { lat: p2 * 180 / Math.PI, lon: ((l2 * 180 / Math.PI + 540) % 360) - 180 }
}

// mulberry32, seeded from the scenario seed and the second.
function random (seed, second) {
  let a = (Math.imul(seed | 0, 0x9e3779b1) ^ Math.imul(second | 0, 0x85ebca77)) >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

function poisson (rand, mean) {
  const limit = Math.exp(-mean)
  let n = 0
  for (let p = rand(); p > limit; p *= rand()) ++n
  return n
}

function logUniform (rand, [low, high]) {
  return Math.exp(Math.log(low) + rand() * (Math.log(high) - Math.log(low)))
}

// Where a storm's centre stands at scenario second s (the track repeats every loop_s).
function stormCentre (scenario, storm, s) {
  const start = destination(scenario.center.lat, scenario.center.lon, storm.distance_mi,
    storm.bearing_deg)
  const loop = scenario.loop_s || 3600
  const drift = storm.drift_mph || 0
  if (!drift) return start
  return destination(start.lat, start.lon, drift * (s % loop) / 3600, storm.drift_toward_deg || 0)
}

function flash (rand, centre, radius, energy, now) {
  const at = destination(centre.lat, centre.lon, radius * Math.sqrt(rand()), rand() * 360)
  const age = 400 + rand() * 2100 // stamped 0.4 to 2.5 s before now
  return {
    t: new Date(Math.round(now - age)).toISOString(),
    lat: Number(at.lat.toFixed(5)),
    lon: Number(at.lon.toFixed(5)),
    energy_j: Number(logUniform(rand, energy).toPrecision(3))
  }
}

// The flashes of scenario second `second`, stamped against `now` (milliseconds).
function flashesAt (scenario, second, now) {
  const rand = random(scenario.seed, second)
  const out = []
  for (const single of scenario.single) {
    if (single.second !== second) continue
    const at = destination(scenario.center.lat, scenario.center.lon, single.distance_mi,
      single.bearing_deg)
    out.push({
      t: new Date(Math.round(now - 1000)).toISOString(),
      lat: Number(at.lat.toFixed(5)),
      lon: Number(at.lon.toFixed(5)),
      energy_j: single.energy_j
    })
  }
  for (const storm of scenario.storms) {
    // A storm that flashes only from one scenario second until another.
    if (storm.from_s !== undefined && second < storm.from_s) continue
    if (storm.until_s !== undefined && second >= storm.until_s) continue
    // A storm pulses: its rate swings by half around the given one.
    const pulse = storm.pulse_s ? 1 + 0.5 * Math.sin(2 * Math.PI * second / storm.pulse_s) : 1
    const n = poisson(rand, pulse * storm.rate_per_min / 60)
    const centre = stormCentre(scenario, storm, second)
    for (let i = 0; i < n; ++i) out.push(flash(rand, centre, storm.radius_mi, storm.energy_j, now))
  }
  const scatter = scenario.scatter
  if (scatter) {
    const n = poisson(rand, scatter.rate_per_min / 60)
    for (let i = 0; i < n; ++i) {
      out.push(flash(rand, scenario.center, scatter.radius_mi, scatter.energy_j, now))
    }
  }
  return out
}

function geohash (lat, lon, precision) {
  const lo = [-90, -180]
  const hi = [90, 180]
  let text = ''
  let bits = 0
  let value = 0
  let even = true
  while (text.length < precision) {
    const k = even ? 1 : 0
    const v = even ? lon : lat
    const mid = (lo[k] + hi[k]) / 2
    value <<= 1
    if (v >= mid) {
      value |= 1
      lo[k] = mid
    } else {
      hi[k] = mid
    }
    even = !even
    if (++bits === 5) {
      text += BASE32[value]
      bits = 0
      value = 0
    }
  }
  return text
}

// The topic of a flash: the root, then its 6-character geohash split by "/".
function topicOf (f) {
  return `${ROOT}/${geohash(f.lat, f.lon, 6).split('').join('/')}`
}

function groupByTopic (flashes) {
  const groups = new Map()
  for (const f of flashes) {
    const topic = topicOf(f)
    if (!groups.has(topic)) groups.set(topic, [])
    groups.get(topic).push(f)
  }
  return groups
}

module.exports = { loadScenario, flashesAt, groupByTopic, geohash, destination, stormCentre }
