// Starts tools/devhost on a scratch configuration directory and speaks its HTTP contract.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

export async function startDevhost() {
  const binary = process.env.VESPER_DEVHOST;
  if (!binary) throw new Error('VESPER_DEVHOST must name the devhost binary');
  const configDir = mkdtempSync(join(tmpdir(), 'vesper-e2e-'));
  const token = randomBytes(16).toString('hex');
  const child = spawn(binary, ['--config-dir', configDir, '--token', token], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/devhost listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`devhost exited early with status ${code}`)));
  });
  const base = new URL(url).origin;

  const post = async (path, body, auth = token) => {
    const res = await fetch(base + path, {
      method: 'POST',
      headers: auth ? { Authorization: `Bearer ${auth}` } : {},
      body: JSON.stringify(body),
    });
    return { status: res.status, body: await res.json().catch(() => null) };
  };

  return {
    url,
    base,
    token,
    configDir,
    post,
    // The operation's {"result"} or {"error"} reply.
    call: async (op, ...args) => (await post(`/call/${op}`, args)).body,
    emit: (task) => post('/events', task),
    async stop() {
      const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await exited;
      rmSync(configDir, { recursive: true, force: true });
      return code;
    },
  };
}
