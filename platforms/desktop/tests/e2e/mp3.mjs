// MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz, mono), 417 bytes each; the bytes after
// the side information are ancillary data, different for every song, so a mixed-up copy shows.
export function mp3(seed, frames = 30) {
  const frame = 417;
  const bytes = Buffer.alloc(frame * frames);
  let x = (seed * 2654435761 + 1) >>> 0;
  for (let f = 0; f < frames; f++) {
    bytes.set([0xff, 0xfb, 0x90, 0xc4], f * frame);
    for (let i = 21; i < frame; i++) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      x >>>= 0;
      bytes[f * frame + i] = x & 0xff;
    }
  }
  return bytes;
}
