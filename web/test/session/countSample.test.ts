// A sample of Han, emoji, Hangul with conjoining jamo, combining marks and
// full-width digits, with its analysis under Node's ICU. A journey opens the
// same sample in the real program, whose engine counts with the system's
// ICU, and expects the same value.
import { describe, expect, it } from 'vitest';
import { AnalysisDocument } from '../../src/session/AnalysisDocument';
import sample from './countSample.json';

describe('the count sample', () => {
  it('has the analysis the journey expects of the engine', () => {
    expect(new AnalysisDocument(sample.text).result()).toEqual(sample.analysis);
  });
});
