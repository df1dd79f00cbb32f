import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnalysisReplies, replyInterval } from '../../src/session/AnalysisReplies';
import { editOutOfRange, type AnalysisReply } from '../../src/session/analysis';

let posted: AnalysisReply[];
let replies: AnalysisReplies;

beforeEach(() => {
  vi.useFakeTimers();
  posted = [];
  replies = new AnalysisReplies((reply) => posted.push(reply));
});

afterEach(() => {
  vi.useRealTimers();
});

const typed = (seq: number, at: number) => replies.receive({ type: 'edit', seq, edits: [{ from: at, to: at, text: '字' }] });

describe('AnalysisReplies', () => {
  it('answers ten edits within 18 ms once, with the tenth seq and all ten applied', () => {
    replies.receive({ type: 'open', seq: 0, text: '' });
    vi.advanceTimersByTime(replyInterval);
    expect(posted).toEqual([{ seq: 0, value: { words: 0, characters: 0, lines: 1, headings: [] } }]);

    for (let seq = 1; seq <= 10; seq++) {
      typed(seq, seq - 1);
      vi.advanceTimersByTime(1);
    }
    vi.advanceTimersByTime(replyInterval);
    expect(posted.slice(1)).toEqual([{ seq: 10, value: { words: 10, characters: 10, lines: 1, headings: [] } }]);
  });

  it('answers a steady stream while it lasts: later messages do not put the reply off', () => {
    const times: number[] = [];
    for (let t = 0; t < 100; t++) {
      if (t === 0) replies.receive({ type: 'open', seq: 0, text: '' });
      else if (t % 5 === 0 && t < 90) typed(t / 5, 0);
      vi.advanceTimersByTime(1);
      if (posted.length > times.length) times.push(t + 1);
    }
    // A message every 5 ms: each reply comes 18 ms after the message that
    // armed it, carrying the last one before it.
    expect(times).toEqual([18, 38, 58, 78, 98]);
    expect(posted.map((reply) => reply.seq)).toEqual([3, 7, 11, 15, 17]);
  });

  it('answers an open with its seq after 18 ms, not before', () => {
    replies.receive({ type: 'open', seq: 4, text: '# 题\n正文' });
    vi.advanceTimersByTime(replyInterval - 1);
    expect(posted).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(posted).toEqual([
      { seq: 4, value: { words: 3, characters: 6, lines: 2, headings: [{ from: 0, line: 1, level: 1, title: '题' }] } },
    ]);
  });

  it('treats any type but "open" as an edit', () => {
    replies.receive({ type: 'open', seq: 0, text: 'a' });
    replies.receive({ type: 'typing', seq: 1, edits: [{ from: 1, to: 1, text: 'b c' }] } as never);
    vi.advanceTimersByTime(replyInterval);
    expect(posted).toEqual([{ seq: 1, value: { words: 2, characters: 4, lines: 1, headings: [] } }]);
  });

  it('fails an edit before any open, and one past the end, without applying it or arming a reply', () => {
    expect(() => typed(1, 0)).toThrow(editOutOfRange);
    vi.advanceTimersByTime(replyInterval * 2);
    expect(posted).toEqual([]);

    replies.receive({ type: 'open', seq: 2, text: 'ab' });
    vi.advanceTimersByTime(replyInterval);
    expect(() => typed(3, 3)).toThrow(editOutOfRange);
    vi.advanceTimersByTime(replyInterval * 2);
    expect(posted.map((reply) => reply.seq)).toEqual([2]);

    typed(4, 2);
    vi.advanceTimersByTime(replyInterval);
    expect(posted.at(-1)).toEqual({ seq: 4, value: { words: 2, characters: 3, lines: 1, headings: [] } });
  });
});
