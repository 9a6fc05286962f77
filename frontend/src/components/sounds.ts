// The turn-end sounds, drawn with the page's audio rather than shipped as
// files: each id of the sound table is a short pattern of tones.
const TABLE: Record<string, [number, number, number][]> = {
  // [frequency Hz, start s, length s]
  bell: [[880, 0, 0.6], [1320, 0, 0.4]],
  chime: [[660, 0, 0.25], [880, 0.18, 0.25], [1100, 0.36, 0.4]],
  ding: [[1046, 0, 0.35]],
  success: [[523, 0, 0.15], [659, 0.12, 0.15], [784, 0.24, 0.3]],
  "task-complete": [[784, 0, 0.18], [1046, 0.16, 0.35]],
};

let context: AudioContext | null = null;

export function playSound(id: string): void {
  const tones = TABLE[id] ?? TABLE[id === "default" ? "ding" : ""] ?? TABLE.ding!;
  try {
    context ??= new AudioContext();
    const now = context.currentTime;
    for (const [frequency, start, length] of tones) {
      const osc = context.createOscillator();
      const gain = context.createGain();
      osc.frequency.value = frequency;
      osc.type = "sine";
      gain.gain.setValueAtTime(0.0001, now + start);
      gain.gain.exponentialRampToValueAtTime(0.2, now + start + 0.01);
      gain.gain.exponentialRampToValueAtTime(0.0001, now + start + length);
      osc.connect(gain).connect(context.destination);
      osc.start(now + start);
      osc.stop(now + start + length + 0.05);
    }
  } catch {
    // No audio output here: the notification alone.
  }
}

export const SOUND_IDS = Object.keys(TABLE);

// The audio files the window will serve as a chosen sound.
const SOUND_FILE = /\.(wav|mp3|ogg|oga|opus|flac|m4a|aac|weba)$/i;

export function isSoundFileName(path: string): boolean {
  return SOUND_FILE.test(path.trim());
}

// A sound file the user chose, read through the window's file scheme (which
// serves workspace files and the one sound file the settings name, if it is
// audio and not too large); false when it cannot be played.
export async function playSoundFile(path: string): Promise<boolean> {
  if (!isSoundFileName(path)) return false;
  try {
    const response = await fetch(`asset://localhost/${encodeURIComponent(path)}`);
    if (!response.ok) return false;
    context ??= new AudioContext();
    const buffer = await context.decodeAudioData(await response.arrayBuffer());
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start();
    return true;
  } catch {
    return false;
  }
}
