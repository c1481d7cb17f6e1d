// The real page, driven in Chromium against the real App through the test host.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startDevhost } from './devhost.mjs';

const outsideMessage = '请在 VesperDB 桌面应用中运行；浏览器预览不连接数据库。';

let host;
let browser;
let profile;

before(async () => {
  host = await startDevhost();
  profile = mkdtempSync(join(tmpdir(), 'vesper-chromium-'));
  // A persistent context on a fresh, empty profile folder (Playwright passes --user-data-dir).
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (host) assert.equal(await host.stop(), 0, 'devhost ends with status 0 on SIGTERM');
});

function sourceInput(name, port) {
  return {
    source: { name, host: '127.0.0.1', port, user: 'nobody', ssh: { enabled: false } },
    secrets: { password: 'x', sshPassword: '', passphrase: '' },
  };
}

describe('test host contract', () => {
  it('answers calls with the token only, and knows its operations', async () => {
    assert.deepEqual(await host.call('ListSources'), { result: [] });
    assert.deepEqual(await host.call('CopyConfig'), { result: null });
    assert.equal((await host.post('/call/ListSources', [], '')).status, 401);
    assert.equal((await host.post('/call/ListSources', [], host.token + 'x')).status, 401);
    assert.equal((await host.post('/call/NoSuchOperation', [])).status, 404);
    assert.deepEqual(await host.call('Schemas', 'missing'), { error: '数据源不存在' });
  });

  it('records dialogs and refuses them without the token', async () => {
    const res = await fetch(`${host.base}/dialogs`, {
      headers: { Authorization: `Bearer ${host.token}` },
    });
    assert.deepEqual(await res.json(), []);
    assert.equal((await host.post('/dialogs', ['/tmp/a'], '')).status, 401);
  });
});

describe('page in the test host', () => {
  it('loads and shows what the calls resolve with', async () => {
    const saved = await host.call('SaveSource', sourceInput('订单库', 1));
    assert.ok(saved.result?.id, JSON.stringify(saved));
    const page = await browser.newPage();
    try {
      await page.goto(host.url);
      await page.locator(`[data-source-id="${saved.result.id}"]`).getByText('订单库').waitFor();
      const env = page.getByTestId('environment');
      await env.getByText(join(host.configDir, 'Vesper DB')).waitFor();
    } finally {
      await page.close();
    }
  });

  it('shows a failing call by its message', async () => {
    const { result: sources } = await host.call('ListSources');
    const id = sources[0].id;
    const expected = await host.call('Schemas', id);
    assert.ok(expected.error, 'a source on port 1 cannot be reached');
    const page = await browser.newPage();
    try {
      await page.goto(host.url);
      await page.locator(`[data-source-id="${id}"]`).getByRole('button', { name: '查看库' }).click();
      const banner = page.getByTestId('error-banner');
      await banner.waitFor();
      assert.equal((await banner.locator('span').textContent()).trim(), expected.error);
    } finally {
      await page.close();
    }
  });

  it('applies task events from the application by task id', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(host.url);
      await page.waitForFunction(() => window.__vesperEventsOpen === true);
      const task = { id: 'e2e-task-1', kind: 'export', title: '导出 shop', status: 'running' };
      await host.emit({ ...task, stage: '导出数据' });
      const card = page.locator('[data-task-id="e2e-task-1"]');
      await card.getByText('运行中 · 导出数据').waitFor();
      await host.emit({ ...task, status: 'completed', stage: '完成' });
      await card.getByText('已完成 · 完成').waitFor();
      assert.equal(await page.locator('[data-task-id]').count(), 1);
    } finally {
      await page.close();
    }
  });
});

describe('page outside the application', () => {
  it('fails every call with the run-in-the-desktop message', async () => {
    const page = await browser.newPage();
    try {
      // The same page without the bridge: no binding object, as in a plain browser preview.
      await page.route('**/bridge.js', (route) => route.abort());
      await page.goto(host.url);
      const banner = page.getByTestId('error-banner');
      await banner.waitFor();
      assert.equal((await banner.locator('span').textContent()).trim(), outsideMessage);
    } finally {
      await page.close();
    }
  });
});
