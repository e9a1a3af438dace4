// The npm JSON-RPC stream reader over the stream of bench/lsp_stream_input.h
// (same generator, same bytes, same cuts): prints the best of five runs, wall
// and CPU time in ms.
// Run from the checkout: node bench/lsp_reader_peer.cjs [--serve]
const path = require('path');
const { PassThrough } = require('stream');
const { StreamMessageReader } = require(path.join(__dirname, '../tests/peers/node_modules/vscode-jsonrpc/lib/node/main.js'));

let state = 20261216 >>> 0;
const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0);
const below = (n) => next() % n;

function framedDiagnostics(index, size) {
  const items = [];
  let length = 0;
  for (let i = 0; length < size - 400 && i < 200; ++i) {
    const item = `{"range":{"start":{"line":${i},"character":4},"end":{"line":${i},"character":9}},"severity":1,"source":"clang","message":"use of undeclared identifier 'name${i}'"}`;
    length += item.length + (items.length ? 1 : 0);
    items.push(item);
  }
  let body = `{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///work/src/file${index}.cpp","diagnostics":[${items.join(',')}],"note":"`;
  body += 'p'.repeat(Math.max(0, size - body.length - 3)) + '"}}';
  return Buffer.from(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
}

const pool = [];
for (let i = 0; i < 64; ++i) pool.push(framedDiagnostics(i, 1024 + below(99 * 1024)));
const order = [];
let total = 0;
for (let i = 0; i < 10000; ++i) {
  order.push(below(64));
  total += pool[order[order.length - 1]].length;
}
const cuts = [];
for (let covered = 0; covered < total;) {
  cuts.push(1 + below(64 * 1024));
  covered += cuts[cuts.length - 1];
}

function chunks() {
  const out = [];
  let message = 0;
  let offset = 0;
  for (const cut of cuts) {
    const parts = [];
    let size = 0;
    while (size < cut && message < order.length) {
      const framed = pool[order[message]];
      const take = Math.min(cut - size, framed.length - offset);
      parts.push(framed.subarray(offset, offset + take));
      size += take;
      offset += take;
      if (offset === framed.length) {
        ++message;
        offset = 0;
      }
    }
    out.push(Buffer.concat(parts, size));
  }
  return out;
}

function run(prepared) {
  return new Promise((resolve) => {
    const input = new PassThrough({ highWaterMark: 1 << 30 });
    const reader = new StreamMessageReader(input);
    let count = 0;
    const started = process.hrtime.bigint();
    const cpu = process.cpuUsage();
    reader.listen(() => {
      if (++count === 10000) {
        const used = process.cpuUsage(cpu);
        resolve({ wallMs: Number(process.hrtime.bigint() - started) / 1e6, cpuMs: (used.user + used.system) / 1e3 });
        reader.dispose();
      }
    });
    for (const chunk of prepared) input.write(chunk);
  });
}

// With --serve: one run for each line read on standard input, its timing
// printed as a line of JSON, so that the benchmark can alternate the two readers
// in one process's run (bench/lsp_frame_reader_bench.cpp). Otherwise the best of
// five runs.
(async () => {
  if (process.argv.includes('--serve')) {
    const lines = require('readline').createInterface({ input: process.stdin });
    for await (const line of lines) {
      if (line.trim() === '') continue;
      const timing = await run(chunks());
      process.stdout.write(JSON.stringify(timing) + '\n');
    }
    return;
  }
  let wallMs = Infinity;
  let cpuMs = Infinity;
  for (let i = 0; i < 5; ++i) {
    // Each read is a fresh buffer, as from a pipe; building them is not timed.
    const prepared = chunks();
    const timing = await run(prepared);
    wallMs = Math.min(wallMs, timing.wallMs);
    cpuMs = Math.min(cpuMs, timing.cpuMs);
  }
  console.log(JSON.stringify({ messages: 10000, bytes: total, reads: cuts.length, bestWallMs: wallMs, bestCpuMs: cpuMs }));
})();
