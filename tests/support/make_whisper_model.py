#!/usr/bin/env python3
"""Writes a whisper model file of random weights in the legacy ggml layout
whisper.cpp loads: magic, hyper-parameters, mel filters, vocabulary, then
every tensor by name. The text it produces is noise; it exercises loading,
the mel step, language detection and decoding. With --say WORD the decoder's
output ignores its input: WORD wins the first step and the end of text every
later one, so whatever the audio, the text is WORD, decoded in one pass.

usage: make_whisper_model.py OUT [--state 64] [--layers 1] [--heads 1] [--seed 1] [--text-ctx 448] [--say WORD]
"""
import argparse
import array
import random
import struct

N_VOCAB = 51865  # multilingual, so language detection runs
N_WORDS = 50257  # the loader adds the special tokens
N_MELS, N_FFT, AUDIO_CTX = 80, 201, 1500
TOKEN_EOT = N_WORDS  # the first special token of a multilingual vocabulary
TOKEN_SAID = 1000  # the vocabulary entry --say replaces


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--state", type=int, default=64)
    p.add_argument("--layers", type=int, default=1)
    p.add_argument("--heads", type=int, default=1)
    p.add_argument("--seed", type=int, default=1)
    # A short text context bounds how long noise decodes (half of it, per pass).
    p.add_argument("--text-ctx", type=int, default=448)
    p.add_argument("--say")
    a = p.parse_args()
    rng = random.Random(a.seed)
    # A pool of small half-precision values, sliced at random offsets.
    pool = array.array("H", [struct.unpack("<H", struct.pack("<e", rng.gauss(0.0, 0.05)))[0] for _ in range(1 << 16)])
    pool.extend(pool)

    def f16(n):
        out = array.array("H")
        while len(out) < n:
            start = rng.randrange(1 << 16)
            out.extend(pool[start:start + min(1 << 16, n - len(out))])
        return out.tobytes()

    def f32(n, value=None):
        return array.array("f", [value if value is not None else rng.uniform(-0.02, 0.02) for _ in range(n)]).tobytes()

    s, L, TEXT_CTX = a.state, a.layers, a.text_ctx
    with open(a.out, "wb") as f:
        f.write(struct.pack("<I", 0x67676D6C))
        f.write(struct.pack("<11i", N_VOCAB, AUDIO_CTX, s, a.heads, L, TEXT_CTX, s, a.heads, L, N_MELS, 1))
        f.write(struct.pack("<2i", N_MELS, N_FFT) + f32(N_MELS * N_FFT, 0.01))
        f.write(struct.pack("<i", N_WORDS))
        for i in range(N_WORDS):
            # The decoder looks up the blank token by its text.
            word = b" " if i == 220 else (" w%d" % i).encode()
            if a.say and i == TOKEN_SAID:
                word = (" " + a.say).encode()
            f.write(struct.pack("<I", len(word)) + word)

        def fixed(name, n):
            """The tensors --say sets: a final norm that answers its bias
            alone, and the two token rows that bias points at, the end of
            text twice as far as the word (suppressed on the first step)."""
            if name == "decoder.ln.weight":
                return f32(n, 0.0)
            if name == "decoder.ln.bias":
                return f32(n, 1.0)
            if name == "decoder.token_embedding.weight":
                rows = array.array("H", f16(n))
                for token, value in ((TOKEN_SAID, 0.5), (TOKEN_EOT, 1.0)):
                    half = struct.unpack("<H", struct.pack("<e", value))[0]
                    rows[token * s:(token + 1) * s] = array.array("H", [half] * s)
                return rows.tobytes()
            return None

        def tensor(name, dims, half=False):
            n = 1
            for d in dims:
                n *= d
            key = name.encode()
            f.write(struct.pack("<3i", len(dims), len(key), 1 if half else 0))
            f.write(struct.pack("<%di" % len(dims), *dims) + key)
            data = fixed(name, n) if a.say else None
            if data is None:
                data = f16(n) if half else f32(n, 1.0 if name.endswith("ln.weight") or "ln_post.weight" in name else None)
            f.write(data)

        tensor("encoder.positional_embedding", [s, AUDIO_CTX])
        tensor("encoder.conv1.weight", [3, N_MELS, s], True)
        tensor("encoder.conv1.bias", [1, s])
        tensor("encoder.conv2.weight", [3, s, s], True)
        tensor("encoder.conv2.bias", [1, s])
        tensor("encoder.ln_post.weight", [s])
        tensor("encoder.ln_post.bias", [s])
        tensor("decoder.positional_embedding", [s, TEXT_CTX])
        tensor("decoder.token_embedding.weight", [s, N_VOCAB], True)
        tensor("decoder.ln.weight", [s])
        tensor("decoder.ln.bias", [s])
        for side in ("encoder", "decoder"):
            for i in range(L):
                attns = ["attn"] + (["cross_attn"] if side == "decoder" else [])
                b = "%s.blocks.%d." % (side, i)
                tensor(b + "mlp_ln.weight", [s])
                tensor(b + "mlp_ln.bias", [s])
                tensor(b + "mlp.0.weight", [s, 4 * s], True)
                tensor(b + "mlp.0.bias", [4 * s])
                tensor(b + "mlp.2.weight", [4 * s, s], True)
                tensor(b + "mlp.2.bias", [s])
                for at in attns:
                    tensor(b + at + "_ln.weight", [s])
                    tensor(b + at + "_ln.bias", [s])
                    for part in ("query", "key", "value", "out"):
                        tensor(b + "%s.%s.weight" % (at, part), [s, s], True)
                        if part != "key":
                            tensor(b + "%s.%s.bias" % (at, part), [s])


if __name__ == "__main__":
    main()
