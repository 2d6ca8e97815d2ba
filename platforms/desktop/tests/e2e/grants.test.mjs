// The framework calls that the page is granted beyond the window controls, on the real
// application: the message and save dialogs and the file-system plugin's empty scope. It runs
// under an English locale: Qt's own dialogs read Chinese all the same.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { attach, focused, invoke, launch, mainWindow, openBridge, startDesktop, until } from './harness.mjs';

let desktop;
let app;
let browser;
let page;

before(async () => {
  desktop = await startDesktop();
  app = await launch(desktop, { env: { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: 'en' } });
  ({ browser, page } = await attach(app));
  await openBridge(page);
});

after(async () => {
  await browser?.disconnect();
  app?.kill();
  desktop?.stop();
});

async function dialogWindow() {
  const main = await mainWindow(desktop, app);
  return until('the dialog', async () =>
    (await desktop.windowsOf(app.pid)).find((w) => w.mapped && !w.override_redirect && w.id !== main.id),
  );
}

// The reply to the call, and the dialog window that answered it.
async function answerFrom(cmd, args, key, screenshot) {
  const reply = invoke(page, cmd, args);
  const dialog = await dialogWindow();
  await focused(desktop, dialog);
  if (screenshot) await desktop.screenshot(screenshot);
  await desktop.x('key', key);
  return { reply: await reply, dialog };
}

async function answer(cmd, args, key, screenshot) {
  return (await answerFrom(cmd, args, key, screenshot)).reply;
}

test('the message box answers the button chosen (message, ask and confirm)', async () => {
  assert.deepEqual(await answer('plugin:dialog|message', { message: '已完成', title: 'sablo' }, 'Return', 'grants-message'), {
    ok: true,
    payload: 'Ok',
  });
  assert.deepEqual(await answer('plugin:dialog|message', { message: '删除吗？', buttons: 'YesNo', kind: 'warning' }, 'Return'), {
    ok: true,
    payload: 'Yes',
  });
  assert.deepEqual(await answer('plugin:dialog|message', { message: '删除吗？', buttons: 'YesNo' }, 'Escape'), {
    ok: true,
    payload: 'No',
  });
  assert.deepEqual(
    await answer('plugin:dialog|message', { message: '继续？', buttons: { OkCancelCustom: ['继续', '算了'] } }, 'Escape'),
    { ok: true, payload: '算了' },
  );
});

test('the save dialog answers the chosen path, or null when cancelled', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-save-'));
  const target = path.join(folder, '新 歌单.m3u');
  assert.deepEqual(await answer('plugin:dialog|save', { defaultPath: target }, 'Return', 'grants-save'), { ok: true, payload: target });
  assert.deepEqual(await answer('plugin:dialog|save', { defaultPath: target }, 'Escape'), { ok: true, payload: null });
  // the dialog only names the file; nothing is written
  assert.deepEqual(fs.readdirSync(folder), []);
});

test("Qt's own file, folder and save dialogs read Chinese under an English locale", async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-dialog-language-'));
  // Without a title from the page the title is Qt's own: "Open", "Find Directory", "Save As" untranslated.
  for (const [cmd, args, title] of [
    ['plugin:dialog|open', { multiple: true, filters: [{ name: 'MP3', extensions: ['mp3'] }] }, '打开'],
    ['plugin:dialog|open', { directory: true, defaultPath: folder }, '查找目录'],
    ['plugin:dialog|save', { defaultPath: path.join(folder, '歌单.m3u') }, '另存为'],
  ]) {
    const { reply, dialog } = await answerFrom(cmd, args, 'Escape', `grants-language-${title}`);
    assert.deepEqual(reply, { ok: true, payload: null });
    assert.equal(dialog.name, title, `${cmd} ${JSON.stringify(args)}`);
  }
});

test('the file-system plugin finds no path in scope', async () => {
  assert.deepEqual(await invoke(page, 'plugin:fs|read_text_file', { path: '/etc/passwd' }), {
    ok: false,
    payload: 'forbidden path: /etc/passwd is outside the allowed scope',
  });
  assert.deepEqual(await invoke(page, 'plugin:fs|exists', { path: os.homedir() }), {
    ok: false,
    payload: `forbidden path: ${os.homedir()} is outside the allowed scope`,
  });
  assert.deepEqual(await invoke(page, 'plugin:fs|remove', { path: '/tmp' }), {
    ok: false,
    payload: 'plugin command plugin:fs|remove not allowed',
  });
});
