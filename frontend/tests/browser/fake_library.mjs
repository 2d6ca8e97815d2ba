// The library the benches show: `count` songs on the internal memory, answered in the page itself.
// Given to page.evaluateOnNewDocument before the page's own fake channel, which answers through
// window.__sabloFakeAnswer; it is serialised into the page, so it uses nothing from outside itself.
export const FAKE_LIBRARY = (count) => {
  const songs = Array.from({ length: count }, (_, i) => ({
    file_no: i + 1,
    size: 3000000 + i * 997,
    time: 120 + (i % 180),
    name: `D:\\track${i + 1}.mp3`,
    title: i % 3 === 0 ? `歌曲 ${i + 1} 南方的风` : `Song ${i + 1} Highway Lights`,
    artist: i % 2 ? '林小舟' : 'The Night Drivers',
    album: '远行',
    bit_rate: 24576,
    mem_unit: 0,
  }));
  window.__sabloFakeAnswer = (cmd, args) => {
    if (cmd === 'is_connected') return true;
    if (cmd === 'list_songs') return args.memUnit === 0 ? songs : [];
    if (cmd === 'get_storage')
      return { mem_unit: args.memUnit, present: args.memUnit === 0, size: 134217728, used: 33554432, free: 100663296, size_formatted: '128.0 MB' };
    if (cmd === 'get_webdav_status') return { type: 'stopped' };
    if (cmd === 'list_playlists' || cmd === 'list_usb_devices') return [];
    return null;
  };
};
