// A small lossless WebP (VP8L) writer for the pictures this project draws itself: one
// predictor transform (each pixel from its left neighbour), no colour cache, no
// back-references, and one set of prefix codes built from the image's own counts.

class BitWriter {
  bytes = [];
  bits = 0;
  count = 0;

  // Least significant bit first, as the format reads them.
  write(value, n) {
    for (let i = 0; i < n; i += 1) {
      this.bits |= ((value >>> i) & 1) << this.count;
      this.count += 1;
      if (this.count === 8) {
        this.bytes.push(this.bits);
        this.bits = 0;
        this.count = 0;
      }
    }
  }

  finish() {
    if (this.count > 0) this.bytes.push(this.bits);
    return Uint8Array.from(this.bytes);
  }
}

// Huffman code lengths for the counts, none longer than maxLength (counts are halved
// until the tree is shallow enough; a used symbol keeps a count of at least 1).
export function codeLengths(counts, maxLength) {
  let weights = [...counts];
  for (;;) {
    const lengths = treeDepths(weights);
    if (Math.max(0, ...lengths) <= maxLength) return lengths;
    weights = weights.map((w) => (w > 0 ? Math.max(1, w >> 1) : 0));
  }
}

function treeDepths(weights) {
  const lengths = new Array(weights.length).fill(0);
  let nodes = weights.flatMap((weight, symbol) => (weight > 0 ? [{ weight, symbols: [symbol] }] : []));
  if (nodes.length === 1) lengths[nodes[0].symbols[0]] = 1;
  while (nodes.length > 1) {
    nodes.sort((a, b) => a.weight - b.weight);
    const [a, b] = nodes;
    for (const symbol of [...a.symbols, ...b.symbols]) lengths[symbol] += 1;
    nodes = [{ weight: a.weight + b.weight, symbols: [...a.symbols, ...b.symbols] }, ...nodes.slice(2)];
  }
  return lengths;
}

// Canonical codes, bit-reversed so that writing them least significant bit first puts
// the code's first bit first.
function canonicalCodes(lengths) {
  const maxLength = Math.max(0, ...lengths);
  const perLength = new Array(maxLength + 1).fill(0);
  for (const length of lengths) if (length > 0) perLength[length] += 1;
  const next = new Array(maxLength + 1).fill(0);
  for (let length = 1, code = 0; length <= maxLength; length += 1) {
    code = (code + perLength[length - 1]) << 1;
    next[length] = code;
  }
  return lengths.map((length) => {
    if (length === 0) return 0;
    const code = next[length]++;
    let reversed = 0;
    for (let i = 0; i < length; i += 1) reversed |= ((code >>> i) & 1) << (length - 1 - i);
    return reversed;
  });
}

const kCodeLengthOrder = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15];

class PrefixCode {
  constructor(counts) {
    const used = counts.flatMap((count, symbol) => (count > 0 ? [symbol] : []));
    this.alphabet = counts.length;
    this.single = used.length <= 1 ? (used[0] ?? 0) : null;
    this.lengths = this.single === null ? codeLengths(counts, 15) : [];
    this.codes = canonicalCodes(this.lengths);
  }

  writeHeader(out) {
    if (this.single !== null) {
      // A code of one symbol costs no bits per use.
      out.write(1, 1);
      out.write(0, 1);
      if (this.single < 2) {
        out.write(0, 1);
        out.write(this.single, 1);
      } else {
        out.write(1, 1);
        out.write(this.single, 8);
      }
      return;
    }
    out.write(0, 1);
    let used = this.lengths.length;
    while (this.lengths[used - 1] === 0) used -= 1;
    const tokens = this.lengths.slice(0, used);
    const tokenCounts = new Array(19).fill(0);
    for (const length of tokens) tokenCounts[length] += 1;
    const distinct = tokenCounts.filter((count) => count > 0).length;
    const tokenLengths = distinct === 1 ? tokenCounts.map((count) => (count > 0 ? 1 : 0)) : codeLengths(tokenCounts, 7);
    const tokenCodes = canonicalCodes(tokenLengths);
    let written = 19;
    while (written > 4 && tokenLengths[kCodeLengthOrder[written - 1]] === 0) written -= 1;
    out.write(written - 4, 4);
    for (let i = 0; i < written; i += 1) out.write(tokenLengths[kCodeLengthOrder[i]], 3);
    if (used === this.alphabet) {
      out.write(0, 1);
    } else {
      out.write(1, 1);
      let pairs = 0;
      while (used - 2 >= 1 << (2 + 2 * pairs)) pairs += 1;
      out.write(pairs, 3);
      out.write(used - 2, 2 + 2 * pairs);
    }
    // A code-length code of one symbol is read with no bits at all.
    for (const length of tokens) if (distinct > 1) out.write(tokenCodes[length], tokenLengths[length]);
  }

  writeSymbol(out, symbol) {
    if (this.single === null) out.write(this.codes[symbol], this.lengths[symbol]);
  }
}

const kGreenAlphabet = 256 + 24;
const kDistanceAlphabet = 40;
const kPredictLeft = 1;

// Residuals of the left-neighbour predictor: the first pixel against opaque black, the
// first column against the pixel above, every other pixel against the one to its left.
function residuals(width, height, rgba) {
  const out = new Uint8Array(rgba.length);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * 4;
      const from = x > 0 ? at - 4 : y > 0 ? at - width * 4 : -1;
      for (let c = 0; c < 4; c += 1) {
        const predicted = from >= 0 ? rgba[from + c] : c === 3 ? 255 : 0;
        out[at + c] = (rgba[at + c] - predicted) & 0xff;
      }
    }
  }
  return out;
}

function riff(payload) {
  const padded = payload.length + (payload.length % 2);
  const file = new Uint8Array(20 + padded);
  const view = new DataView(file.buffer);
  file.set(new TextEncoder().encode("RIFF"), 0);
  view.setUint32(4, 12 + padded, true);
  file.set(new TextEncoder().encode("WEBPVP8L"), 8);
  view.setUint32(16, payload.length, true);
  file.set(payload, 20);
  return file;
}

// rgba: width * height * 4 bytes, straight (not premultiplied) alpha.
export function encodeWebpLossless(width, height, rgba) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384 || rgba.length !== width * height * 4) {
    throw new Error(`cannot encode a ${width}x${height} image from ${rgba.length} bytes`);
  }
  const out = new BitWriter();
  out.write(0x2f, 8);
  out.write(width - 1, 14);
  out.write(height - 1, 14);
  out.write(1, 1); // alpha is used
  out.write(0, 3); // version

  // One predictor transform over blocks of 512 pixels, every block in mode "left". The
  // mode image's codes have one symbol each, so its pixels cost no bits.
  out.write(1, 1);
  out.write(0, 2);
  out.write(9 - 2, 3);
  out.write(0, 1); // no colour cache in the mode image
  const modeCodes = [oneSymbol(kPredictLeft, kGreenAlphabet), oneSymbol(0, 256), oneSymbol(0, 256), oneSymbol(0, 256), oneSymbol(0, kDistanceAlphabet)];
  for (const counts of modeCodes) new PrefixCode(counts).writeHeader(out);
  out.write(0, 1); // no further transform

  const data = residuals(width, height, rgba);
  const counts = [new Array(kGreenAlphabet).fill(0), new Array(256).fill(0), new Array(256).fill(0), new Array(256).fill(0)];
  for (let at = 0; at < data.length; at += 4) {
    counts[0][data[at + 1]] += 1;
    counts[1][data[at]] += 1;
    counts[2][data[at + 2]] += 1;
    counts[3][data[at + 3]] += 1;
  }
  const [green, red, blue, alpha] = counts.map((c) => new PrefixCode(c));
  out.write(0, 1); // no colour cache
  out.write(0, 1); // one set of prefix codes for the whole image
  for (const code of [green, red, blue, alpha]) code.writeHeader(out);
  new PrefixCode(new Array(kDistanceAlphabet).fill(0)).writeHeader(out);
  for (let at = 0; at < data.length; at += 4) {
    green.writeSymbol(out, data[at + 1]);
    red.writeSymbol(out, data[at]);
    blue.writeSymbol(out, data[at + 2]);
    alpha.writeSymbol(out, data[at + 3]);
  }
  return riff(out.finish());
}

function oneSymbol(symbol, alphabet) {
  const counts = new Array(alphabet).fill(0);
  counts[symbol] = 1;
  return counts;
}
