// Runs a program with its standard streams passed through and records each JSON message it reads
// and writes, for the transcripts the stand-ins are checked against.
//
//   node tap.mjs LOG.jsonl PROGRAM [ARG...]
//
// Standard input and output are read as Content-Length frames when they start with a
// "Content-Length:" header, else as one JSON value a line. Each message is appended to LOG.jsonl
// as {"dir": "in" | "out", "message": value}; what is not JSON is left out. Standard error is
// passed through; the tap ends with the program's exit status and hands it the signals it gets.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

const [logPath, program, ...args] = process.argv.slice(2);
const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
const record = (dir, text) => {
  let message;
  try { message = JSON.parse(text); } catch { return; }
  fs.appendFileSync(logPath, `${JSON.stringify({ dir, message })}\n`);
};

function reader(dir) {
  let buffer = Buffer.alloc(0);
  let framed = null;
  return (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (framed === null && buffer.length > 0) framed = /^content-length:/i.test(buffer.subarray(0, 15).toString('latin1'));
    for (;;) {
      if (framed) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const length = /content-length:\s*(\d+)/i.exec(buffer.subarray(0, end).toString('latin1'));
        const size = length ? Number(length[1]) : 0;
        if (buffer.length < end + 4 + size) return;
        record(dir, buffer.subarray(end + 4, end + 4 + size).toString('utf8'));
        buffer = buffer.subarray(end + 4 + size);
      } else {
        const end = buffer.indexOf('\n');
        if (end < 0) return;
        record(dir, buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
      }
    }
  };
}

const fromUs = reader('in');
const fromIt = reader('out');
process.stdin.on('data', (chunk) => { fromUs(chunk); child.stdin.write(chunk); });
process.stdin.on('end', () => child.stdin.end());
child.stdin.on('error', () => {});
child.stdout.on('data', (chunk) => { fromIt(chunk); process.stdout.write(chunk); });
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => child.kill(signal));
child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
