import { describe, expect, it } from 'vitest';
import { PageGuard } from '../../src/atlas/pageGuard';

function guarded() {
  const log: string[] = [];
  const guard = new PageGuard(
    () => log.push('blur'),
    (blocked) => log.push(blocked ? 'blocked' : 'free'),
  );
  const go = (name: string) => () => log.push(name);
  return { guard, log, go };
}

describe('PageGuard', () => {
  it('blurs first, then runs a navigation at once while free', () => {
    const { guard, log, go } = guarded();
    guard.run(go('close'));
    expect(log).toEqual(['blur', 'close']);
  });

  it('keeps the last navigation while blocked and runs it once when freed', () => {
    const { guard, log, go } = guarded();
    guard.setBlocked(true);
    guard.run(go('first'));
    guard.run(go('second'));
    guard.setBlocked(true);
    expect(log).toEqual(['blocked', 'blur', 'blur', 'blocked']);
    guard.setBlocked(false);
    guard.setBlocked(false);
    expect(log.slice(4)).toEqual(['free', 'second', 'free']);
  });

  it('decides after the blur, which may block', () => {
    const log: string[] = [];
    const guard: PageGuard = new PageGuard(
      () => guard.setBlocked(true),
      () => undefined,
    );
    guard.run(() => log.push('close'));
    expect(log).toEqual([]);
    guard.setBlocked(false);
    expect(log).toEqual(['close']);
  });

  it('forgets a kept navigation when the page goes', () => {
    const { guard, log, go } = guarded();
    guard.setBlocked(true);
    guard.run(go('close'));
    guard.dispose();
    guard.setBlocked(false);
    expect(log).toEqual(['blocked', 'blur']);
  });
});
