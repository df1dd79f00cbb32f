import { describe, expect, it } from 'vitest';
import { AppearanceChain, type Appearance } from '../../src/workbench/appearance';
import { Gate, settle } from '../workspace/fakeRoad';

const base: Appearance = { en: false, dark: false, focus: false, doc: false, folder: false, uiSize: 'standard' };

describe('AppearanceChain', () => {
  it('sends one call per change, each after the previous answered, and goes on after a failure', async () => {
    const sent: string[] = [];
    const gates: Gate[] = [];
    const failures: string[] = [];
    const chain = new AppearanceChain(
      (flags) => {
        sent.push(JSON.stringify(flags));
        const gate = new Gate();
        gates.push(gate);
        return gate.promise;
      },
      (text) => failures.push(text),
    );
    expect(chain.update(base)).toBe(true);
    expect(chain.update(base)).toBe(false);
    expect(chain.update({ ...base, dark: true })).toBe(true);
    // Only the size: the flags go again, unchanged.
    expect(chain.update({ ...base, dark: true, uiSize: 'large' })).toBe(true);
    await settle();
    expect(sent).toHaveLength(1);
    gates[0]!.fail('menu failed');
    await settle();
    expect(failures).toEqual(['menu failed']);
    expect(sent).toHaveLength(2);
    gates[1]!.open();
    await settle();
    expect(sent).toEqual([
      JSON.stringify({ en: false, dark: false, focus: false, doc: false, folder: false }),
      JSON.stringify({ en: false, dark: true, focus: false, doc: false, folder: false }),
      JSON.stringify({ en: false, dark: true, focus: false, doc: false, folder: false }),
    ]);
  });
});
