// The sync, settings and about views against the fake bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, openPage, screenshot, textOf, waitText, waitUntil } from './harness.mjs';

const STORAGE = { mem_unit: 0, present: true, size: 134217728, used: 33554432, free: 100663296, size_formatted: '128.0 MB' };
const RULES = [
  { id: 'r1', local_path: '/home/u/音乐/华语', mem_unit: 0, playlist_file_no: 2, last_sync_at: 1700000000 },
  { id: 'r2', local_path: '/home/u/Music/rock', mem_unit: 1, playlist_file_no: null, last_sync_at: null },
];
const PLAYLISTS_0 = [
  { file_no: 1, size: 1, name: 'D:\\list001.pls', title: '华语经典', mem_unit: 0 },
  { file_no: 2, size: 1, name: 'D:\\list002.pls', title: '', mem_unit: 0 },
];
const PLAYLISTS_1 = [{ file_no: 1, size: 1, name: 'D:\\list101.pls', title: '欧美摇滚', mem_unit: 1 }];

const env = browserSession();

function connected(extra = {}) {
  return {
    is_connected: true,
    get_storage: STORAGE,
    list_playlists: ({ memUnit }) => (memUnit === 0 ? PLAYLISTS_0 : PLAYLISTS_1),
    get_webdav_status: { type: 'stopped' },
    'plugin:app|version': '0.1.0',
    ...extra,
  };
}

describe('sync view', () => {
  test('lists the rules; a run disables every button and reports its counts; a failed run its text', async () => {
    const running = hold();
    let runs = 0;
    const s = await openPage(env.browser, env.url, connected({ list_sync_rules: RULES, run_sync: () => (++runs === 1 ? running() : fail('设备未连接')) }), {
      hash: '#/sync',
    });
    await waitText(s.page, '.count-badge', '2 条规则');
    assert.deepEqual(
      await s.page.$$eval('.sync-rule-path', (els) => els.map((e) => e.textContent)),
      RULES.map((r) => r.local_path),
    );
    const metas = await s.page.$$eval('.sync-rule-meta', (els) => els.map((e) => e.textContent));
    const when = await s.page.evaluate(() => new Date(1700000000 * 1000).toLocaleString('zh-CN'));
    assert.match(when, /^2023\/11\/1[45] \d{1,2}:13:20$/);
    assert.equal(metas[0], `内置歌单 #2· 上次同步 ${when}`);
    assert.equal(metas[1], 'SD 卡');
    assert.deepEqual(await s.page.$$eval('.sync-rule-meta .mem-badge', (els) => els.map((e) => e.className)), ['mem-badge mem-0', 'mem-badge mem-1']);
    await screenshot(s.page, 'sync-view');

    await s.page.click('.sync-rule-card:nth-child(2) .sync-run-btn');
    await waitText(s.page, '.sync-run-btn', '同步中…');
    assert.deepEqual(await s.page.$$eval('.sync-rule-actions button', (els) => els.map((e) => [e.textContent, e.disabled])), [
      ['同步', true],
      ['删除', true],
      ['同步中…', true],
      ['删除', true],
    ]);
    assert.deepEqual(s.named('run_sync')[0].args, { ruleId: 'r2' });
    const loads = s.named('list_sync_rules').length;
    const storage = s.named('get_storage').length;
    const errors = [1, 2, 3, 4, 5, 6].map((n) => `上传 /home/u/Music/rock/${n}.mp3 失败: 空间不足`);
    running.release({ added: ['a', 'b'], deleted: [], skipped: ['c'], errors });
    await waitText(s.page, '.notice-text', '同步完成：新增 2，删除 0，跳过 1，失败 6');
    // the first five failures follow, one per line
    assert.equal(await textOf(s.page, '.notice-text'), ['同步完成：新增 2，删除 0，跳过 1，失败 6', ...errors.slice(0, 5)].join('\n'));
    await waitUntil(async () => !(await s.page.$eval('.sync-run-btn', (b) => b.disabled)));
    assert.equal(s.named('list_sync_rules').length, loads + 1);
    assert.ok(s.named('get_storage').length > storage, 'the storage is refreshed after a run');

    await s.page.click('.sync-run-btn');
    await waitText(s.page, '.notice-text', '同步失败: 设备未连接');
    await waitUntil(async () => !(await s.page.$eval('.sync-run-btn', (b) => b.disabled)));
    assert.equal(s.named('list_sync_rules').length, loads + 1);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  // unplugged during the fourth upload: the file under way may be stored, the 26 after it were never tried
  test('a run the player cut short shows the batch report, with the files not tried and unknown apart from the failures', async () => {
    const names = (n, stem) => Array.from({ length: n }, (_, i) => `${stem}${i}.mp3`);
    const failure = '上传 big.mp3 失败: device error: 存储空间不足';
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        list_sync_rules: RULES,
        run_sync: { added: names(3, 'a'), deleted: names(5, 'd'), skipped: names(5, 's'), errors: [failure], not_tried: names(26, 'n'), unknown: ['u.mp3'] },
      }),
      { hash: '#/sync' },
    );
    await waitText(s.page, '.count-badge', '2 条规则');
    await s.page.click('.sync-run-btn');
    await waitText(s.page, '.batch-report h3', '同步结果');
    // the head, then the failure the player answered
    assert.equal(
      await textOf(s.page, '.batch-report .batch-result-error'),
      `设备已断开：新增 3，删除 5，跳过 5，失败 1 项，未执行 26 项，结果未知 1 项${failure}`,
    );
    assert.equal(await textOf(s.page, '.batch-report .batch-result-error-detail'), failure);
    await waitText(s.page, '.notice-text', `同步未完成：新增 3，删除 5，跳过 5，失败 1，未执行 26，结果未知 1\n${failure}`);
    await clickText(s.page, '.batch-report button', '关闭');
    await s.page.waitForSelector('.batch-report', { hidden: true });
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('delete asks first; a confirmed delete reloads, a failed one says why; load failures keep the list', async () => {
    let rules = [...RULES];
    let deletes = 0;
    let loadFails = false;
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        list_sync_rules: () => (loadFails ? fail('规则文件损坏') : rules),
        delete_sync_rule: ({ id }) => {
          if (++deletes === 2) return fail('规则不存在');
          rules = rules.filter((r) => r.id !== id);
          return null;
        },
      }),
      { hash: '#/sync' },
    );
    await waitText(s.page, '.count-badge', '2 条规则');
    await s.page.click('.sync-delete-btn');
    await waitText(s.page, '.confirm-title', '删除同步规则');
    assert.equal(await textOf(s.page, '.confirm-message'), '确认删除此同步规则？此操作不可撤销。');
    assert.equal(await s.page.$eval('.confirm-btn:last-child', (b) => b.className), 'confirm-btn danger');
    await screenshot(s.page, 'sync-delete-confirm');
    // a click beside the card changes nothing; cancelling sends nothing
    await s.page.mouse.click(10, 400);
    assert.notEqual(await s.page.$('.confirm-card'), null);
    await clickText(s.page, '.confirm-btn', '取消');
    await s.page.waitForSelector('.confirm-card', { hidden: true });
    assert.equal(s.named('delete_sync_rule').length, 0);

    await s.page.click('.sync-delete-btn');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.count-badge', '1 条规则');
    assert.deepEqual(s.named('delete_sync_rule')[0].args, { id: 'r1' });

    await s.page.click('.sync-delete-btn');
    await s.page.waitForSelector('.confirm-card');
    await s.page.keyboard.press('Enter');
    await waitText(s.page, '.notice-text', '删除规则失败: 规则不存在');
    assert.equal(await textOf(s.page, '.count-badge'), '1 条规则');

    loadFails = true;
    await s.page.click('.batch-btn.refresh');
    await waitText(s.page, '.notice-text', '加载同步规则失败: 规则文件损坏');
    assert.equal(await textOf(s.page, '.count-badge'), '1 条规则');
    assert.deepEqual(await s.page.$$eval('.sync-rule-path', (els) => els.map((e) => e.textContent)), ['/home/u/Music/rock']);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('adding a rule: the folder from the native picker, the unit and a playlist of that unit', async () => {
    let rules = [];
    let picked = '/home/u/新 音乐';
    let adds = 0;
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        list_sync_rules: () => rules,
        'plugin:dialog|open': () => picked,
        add_sync_rule: (args) => {
          if (++adds === 1) return fail('文件夹不存在');
          rules = [{ id: 'n', local_path: args.localPath, mem_unit: args.memUnit, playlist_file_no: args.playlistFileNo, last_sync_at: null }];
          return null;
        },
      }),
      { hash: '#/sync' },
    );
    await waitText(s.page, '.sync-empty', '暂无同步规则，点击"添加规则"创建');
    assert.equal(await textOf(s.page, '.count-badge'), '0 条规则');
    await clickText(s.page, '.batch-btn', '+ 添加规则');
    await waitText(s.page, '.modal-header h3', '添加同步规则');
    const add = () => s.page.$eval('.modal-footer .modal-btn:last-child', (b) => [b.textContent, b.disabled]);
    assert.deepEqual(await add(), ['添加', true]);
    await s.page.type('.sync-path-input', '   ');
    assert.deepEqual(await add(), ['添加', true]);

    await clickText(s.page, '.batch-btn', '浏览');
    await waitUntil(async () => (await s.page.$eval('.sync-path-input', (i) => i.value)) === picked);
    assert.deepEqual(s.named('plugin:dialog|open')[0].args, { directory: true, multiple: false });
    picked = null;
    await clickText(s.page, '.batch-btn', '浏览');
    await waitUntil(() => s.named('plugin:dialog|open').length === 2);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await s.page.$eval('.sync-path-input', (i) => i.value), '/home/u/新 音乐');
    picked = fail('no portal');
    await clickText(s.page, '.batch-btn', '浏览');
    await waitText(s.page, '.notice-text', '选择文件夹失败: no portal');

    // the unit's own playlists only; changing the unit drops the chosen one
    const options = () => s.page.$$eval('.sync-playlist-select option', (els) => els.map((e) => [e.value, e.textContent]));
    assert.deepEqual(await options(), [
      ['', '不同步到歌单'],
      ['1', '华语经典 (内置)'],
      ['2', 'list002 (内置)'],
    ]);
    await s.page.select('.sync-playlist-select', '2');
    await clickText(s.page, '.sync-add-body .mem-switch button', 'SD 卡');
    assert.deepEqual(await options(), [
      ['', '不同步到歌单'],
      ['1', '欧美摇滚 (SD 卡)'],
    ]);
    assert.equal(await s.page.$eval('.sync-playlist-select', (e) => e.value), '');
    await s.page.select('.sync-playlist-select', '1');
    await s.page.$eval('.sync-path-input', (i) => {
      i.value = '';
    });
    await s.page.type('.sync-path-input', '  /home/u/新 音乐  ');
    await screenshot(s.page, 'sync-add-dialog');

    await s.page.click('.modal-footer .modal-btn:last-child');
    await waitText(s.page, '.notice-text', '添加失败: 文件夹不存在');
    assert.notEqual(await s.page.$('.sync-add-body'), null);
    assert.deepEqual(s.named('add_sync_rule')[0].args, { localPath: '/home/u/新 音乐', memUnit: 1, playlistFileNo: 1 });

    const playlistLoads = s.named('list_playlists').length;
    await s.page.click('.modal-footer .modal-btn:last-child');
    await waitText(s.page, '.notice-text', '同步规则已添加');
    await s.page.waitForSelector('.sync-add-body', { hidden: true });
    await waitText(s.page, '.count-badge', '1 条规则');
    await waitUntil(() => s.named('list_playlists').length > playlistLoads);

    // every opening starts afresh
    await clickText(s.page, '.batch-btn', '+ 添加规则');
    assert.equal(await s.page.$eval('.sync-path-input', (i) => i.value), '');
    await s.page.click('.modal-close');
    await s.page.waitForSelector('.sync-add-body', { hidden: true });
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });
});

describe('settings view', () => {
  test('edits are saved to local storage and come back; the mark goes off 1,800 ms after the first save', async () => {
    const s = await openPage(env.browser, env.url, connected(), { hash: '#/settings' });
    await waitText(s.page, '.settings-actions .primary', '保存设置');
    const switches = () => s.page.$$eval('.settings-switch', (els) => els.map((e) => [e.className, e.disabled, e.getAttribute('aria-pressed')]));
    assert.deepEqual(await switches(), [
      ['settings-switch', false, 'false'],
      ['settings-switch', false, 'false'],
      ['settings-switch on', true, 'true'],
      ['settings-switch on', true, 'true'],
      ['settings-switch on', true, 'true'],
    ]);
    assert.equal(await s.page.$eval('.settings-subsection', (e) => e.className), 'settings-subsection off');
    assert.equal(await s.page.$eval('.settings-textarea', (e) => e.disabled), true);
    await screenshot(s.page, 'settings-defaults');

    const rows = await s.page.$$('.settings-switch');
    await rows[1].click();
    await rows[3].click();
    await s.page.type('.settings-textarea', '原唱\n 现场版 ');
    assert.equal(await s.page.$eval('.settings-subsection', (e) => e.className), 'settings-subsection');
    // timed by the page's own clock, from the click to the text going back, so the test's round trips do not count;
    // the second click comes from a page timer due before the mark's, so a slow machine cannot move it past the mark
    await s.page.$eval('.settings-actions .primary', (btn) => {
      window.__clicks = [];
      btn.addEventListener('click', () => window.__clicks.push({ at: performance.now(), text: btn.textContent }), { capture: true });
      btn.addEventListener('click', () => setTimeout(() => btn.click(), 900), { capture: true, once: true });
      window.__markOff = new Promise((resolve) => {
        new MutationObserver((_, obs) => {
          if (window.__clicks.length > 0 && btn.textContent === '保存设置') {
            obs.disconnect();
            resolve(performance.now() - window.__clicks[0].at);
          }
        }).observe(btn, { childList: true, characterData: true, subtree: true });
      });
    });
    await clickText(s.page, '.settings-actions .modal-btn', '保存设置');
    await waitText(s.page, '.notice-text', '设置已保存');
    assert.equal(await textOf(s.page, '.settings-actions .primary'), '已保存');
    const stored = await s.page.evaluate(() => localStorage.getItem('sablo.settings'));
    assert.equal(
      stored,
      '{"upload_apply_slug":false,"upload_apply_strip":true,"strip_parentheses":true,"strip_quotes":false,"strip_quality_tags":true,"custom_stop_words":"原唱\\n 现场版 "}',
    );
    await screenshot(s.page, 'settings-saved');
    const off = await s.page.evaluate(() => window.__markOff);
    const clicks = await s.page.evaluate(() => window.__clicks);
    assert.deepEqual(
      clicks.map((c) => c.text),
      ['保存设置', '已保存'],
    );
    // a second click does not start the 1,800 ms again, which would end 1,800 ms after it
    const second = clicks[1].at - clicks[0].at;
    assert.ok(off >= 1800 && off < second + 1800, `the mark went off after ${off} ms, the second click came after ${second} ms`);

    // reset is not stored until saved; leaving drops it
    await clickText(s.page, '.settings-actions .modal-btn', '重置为默认');
    assert.equal(await s.page.$eval('.settings-textarea', (e) => e.value), '');
    await clickText(s.page, '.menu-item', '关于');
    await clickText(s.page, '.menu-item', '设置');
    // the view is drawn anew on coming back: wait for it before reading it
    await s.page.waitForSelector('.settings-textarea');
    await waitUntil(async () => (await s.page.$eval('.settings-textarea', (e) => e.value)) === '原唱\n 现场版 ');

    // the next start reads them back, and the upload run sends them
    await s.page.reload({ waitUntil: 'load' });
    await s.page.waitForSelector('.settings-textarea');
    assert.equal(await s.page.$eval('.settings-textarea', (e) => e.value), '原唱\n 现场版 ');
    assert.deepEqual(
      (await switches()).map((x) => x[2]),
      ['false', 'true', 'true', 'false', 'true'],
    );
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a store that cannot be written: "保存失败：" and the error, not "设置已保存"', async () => {
    const s = await openPage(env.browser, env.url, connected(), { hash: '#/settings' });
    await s.page.waitForSelector('.settings-switch');
    const before = await s.page.evaluate(() => localStorage.getItem('sablo.settings'));
    await s.page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await s.page.click('.settings-switch');
    await clickText(s.page, '.settings-actions .modal-btn', '保存设置');
    await waitText(s.page, '.notice-text', '保存失败：The quota has been exceeded.');
    assert.equal(await textOf(s.page, '.settings-actions .primary'), '保存设置');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('sablo.settings')), before);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });
});

describe('about view', () => {
  test('the version from the framework, "…" before it answers and "未知" when it fails', async () => {
    const version = hold();
    const s = await openPage(env.browser, env.url, connected({ 'plugin:app|version': () => version() }), { hash: '#/about' });
    await waitText(s.page, '.about-name', 'sablo');
    assert.equal(await textOf(s.page, '.about-version'), 'v…');
    version.release('0.1.0');
    await waitText(s.page, '.about-version', 'v0.1.0');
    // no author, repository or e-mail rows: there are no true values for them
    assert.deepEqual(await s.page.$$eval('.about-label', (els) => els.map((e) => e.textContent)), ['协议', '支持', '技术']);
    assert.equal(await textOf(s.page, '.about-row:nth-child(2) .about-value'), 'Rio S50 / S30S · 跨存储歌单 · UTF-8 编码');
    assert.equal(await s.page.$('.about-content a'), null);
    await screenshot(s.page, 'about-view');
    await s.page.close();

    const failing = await openPage(env.browser, env.url, connected({ 'plugin:app|version': fail('no version') }), { hash: '#/about' });
    await waitText(failing.page, '.about-version', 'v未知');
    await failing.page.close();
  });
});
