// The Ideas page: drafts across saves, edits and deletions, the page's own
// refusal of a changed idea, and two pages of one root sharing a draft.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CollectionPage } from '../../src/collections/CollectionPage';
import { draftKey } from '../../src/collections/ideaDraft';
import { ideaSavesInFlight } from '../../src/collections/ideaSaves';
import { brokenStorage } from '../fakeStorage';
import { installFakeLayout } from '../components/fakeLayout';
import { FakeRoot } from './fakeRoot';
import { pageProps, route, settle, showPage } from './showPage';

vi.mock('../../src/transport', () => ({ invokeCommand: vi.fn() }));

const key = draftKey('r1');
const stored = () => localStorage.getItem(key);
const box = (scope: HTMLElement = document.body) => within(scope).getByRole<HTMLTextAreaElement>('textbox', { name: 'Idea text' });
const saveButton = (scope: HTMLElement = document.body) => within(scope).getByRole('button', { name: 'Save idea' });
const pages = () => screen.getAllByRole('region').filter((element) => element.classList.contains('collection-page'));

let fake: FakeRoot;
beforeEach(() => {
  installFakeLayout();
  Element.prototype.scrollIntoView = vi.fn();
  fake = new FakeRoot();
  fake.notes = ['zero', 'one', 'two', 'three'];
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  ideaSavesInFlight.clear();
});

describe('saving a draft', () => {
  it('sends a new idea trimmed without index or expected, then clears the draft and lists the idea', async () => {
    await showPage(fake);
    fireEvent.change(box(), { target: { value: '  a thought \n' } });
    expect(stored()).toBe(JSON.stringify({ text: '  a thought \n' }));
    fireEvent.click(saveButton());
    await settle();
    expect(fake.changes).toEqual([{ kind: 'note', root: 'r1', text: 'a thought' }]);
    expect(box().value).toBe('');
    expect(stored()).toBeNull();
    expect(screen.getAllByRole('button', { name: 'a thought' })).toHaveLength(2);
  });

  it('keeps the text typed while the save ran, in the box and in storage', async () => {
    await showPage(fake);
    fireEvent.change(box(), { target: { value: 'first' } });
    const open = fake.hold('change');
    fireEvent.click(saveButton());
    fireEvent.change(box(), { target: { value: 'first, then more' } });
    open();
    await settle();
    expect(fake.notes.at(-1)).toBe('first');
    expect(box().value).toBe('first, then more');
    expect(stored()).toBe(JSON.stringify({ text: 'first, then more' }));
  });

  it('enables saving only with text that is not blank and while no change runs', async () => {
    await showPage(fake);
    expect(saveButton()).toHaveProperty('disabled', true);
    fireEvent.change(box(), { target: { value: ' \n ' } });
    expect(saveButton()).toHaveProperty('disabled', true);
    fireEvent.change(box(), { target: { value: 'x' } });
    expect(saveButton()).toHaveProperty('disabled', false);
    const open = fake.hold('change');
    fireEvent.click(saveButton());
    await settle();
    expect(saveButton()).toHaveProperty('disabled', true);
    open();
    await settle();
  });

  it('restores a stored draft at mount, and an unreadable one as empty', async () => {
    localStorage.setItem(key, JSON.stringify({ text: 'kept', index: 1, original: 'one' }));
    const first = await showPage(fake);
    expect(box().value).toBe('kept');
    expect(screen.getByRole('button', { name: 'Cancel editing' })).toBeTruthy();
    first.view.unmount();
    localStorage.setItem(key, '{not json');
    await showPage(fake);
    expect(box().value).toBe('');
  });
});

describe('editing and deleting', () => {
  it('saves an edit over its idea with the original as expected', async () => {
    await showPage(fake);
    const page = pages()[0]!;
    fireEvent.click(within(page).getByRole('button', { name: 'two' }));
    expect(stored()).toBe(JSON.stringify({ text: 'two', index: 2, original: 'two' }));
    fireEvent.change(box(), { target: { value: 'two, revised' } });
    fireEvent.click(saveButton());
    await settle();
    expect(fake.changes).toEqual([{ kind: 'note', root: 'r1', index: 2, text: 'two, revised', expected: 'two' }]);
    expect(fake.notes).toEqual(['zero', 'one', 'two, revised', 'three']);
    expect(stored()).toBeNull();
  });

  it('refuses in the page an edit whose idea changed, then saves the text as a new idea', async () => {
    localStorage.setItem(key, JSON.stringify({ text: 'mine', index: 1, original: 'one' }));
    fake.notes[1] = 'changed elsewhere';
    await showPage(fake);
    fireEvent.click(saveButton());
    await settle();
    expect(fake.changes).toEqual([]);
    expect(screen.getByRole('alert').textContent).toBe('This idea changed. You can save this draft as a new idea.');
    expect(stored()).toBe(JSON.stringify({ text: 'mine' }));
    fireEvent.click(saveButton());
    await settle();
    expect(fake.changes).toEqual([{ kind: 'note', root: 'r1', text: 'mine' }]);
    expect(fake.notes).toEqual(['zero', 'changed elsewhere', 'two', 'three', 'mine']);
  });

  it('keeps the draft with its index when the core answers IDEA_CHANGED', async () => {
    await showPage(fake);
    fireEvent.click(within(pages()[0]!).getByRole('button', { name: 'three' }));
    fake.notes[3] = 'changed meanwhile';
    fireEvent.click(saveButton());
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('This idea changed. Review its contents.');
    expect(stored()).toBe(JSON.stringify({ text: 'three', index: 3, original: 'three' }));
    expect(within(pages()[0]!).getByRole('button', { name: 'changed meanwhile' })).toBeTruthy();
  });

  const deletions = [
    { name: 'an earlier idea moves the edited index down', deleted: 1, draft: { text: 'edited', index: 2, original: 'three' } },
    { name: 'the edited idea ends the edit', deleted: 3, draft: null },
    { name: 'a later idea leaves the edit alone', deleted: 3, editing: 1, draft: { text: 'edited', index: 1, original: 'one' } },
  ];
  it.each(deletions)('deleting $name', async ({ deleted, editing = 3, draft }) => {
    await showPage(fake);
    const page = pages()[0]!;
    fireEvent.click(within(page).getByRole('button', { name: fake.notes[editing]! }));
    fireEvent.change(box(), { target: { value: 'edited' } });
    const row = within(page).getByRole('button', { name: fake.notes[deleted]! }).closest('.collection-row') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(row).getByRole('button', { name: 'Confirm delete' }));
    await settle();
    expect(fake.changes.at(-1)).toEqual({ kind: 'note', root: 'r1', index: deleted, expected: ['zero', 'one', 'two', 'three'][deleted] });
    expect(stored()).toBe(draft ? JSON.stringify(draft) : null);
    expect(within(page).queryByRole('button', { name: 'Confirm delete' })).toBeNull();
  });

  it('cancels a deletion in the row without a request', async () => {
    await showPage(fake);
    const row = within(pages()[0]!).getByRole('button', { name: 'one' }).closest('.collection-row') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(row).getByRole('button', { name: 'Cancel' }));
    expect(within(row).getByRole('button', { name: 'Delete' })).toBeTruthy();
    expect(fake.changes).toEqual([]);
  });

  it('edits from the context list and focuses the compose box on the next frame', async () => {
    const { host } = await showPage(fake);
    fireEvent.click(within(host).getByRole('button', { name: 'two' }));
    expect(box().value).toBe('two');
    expect(within(host).getByRole('button', { name: 'two' }).getAttribute('aria-pressed')).toBe('true');
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(document.activeElement).toBe(box());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel editing' }));
    expect([box().value, stored()]).toEqual(['', null]);
  });
});

describe('two pages of one root', () => {
  async function showTwo() {
    route(fake);
    const a = pageProps(fake);
    const b = pageProps(fake);
    render(
      <>
        <CollectionPage {...a} />
        <CollectionPage {...b} />
      </>,
    );
    await settle();
    return pages();
  }

  it('the saving page reloads once; the other reloads and clears its unchanged draft', async () => {
    localStorage.setItem(key, JSON.stringify({ text: 'shared' }));
    const [a, b] = await showTwo();
    expect(fake.named('materials')).toHaveLength(2);
    fireEvent.click(saveButton(a));
    await settle();
    expect(fake.changes).toHaveLength(1);
    expect(fake.named('materials')).toHaveLength(4);
    expect([box(a!).value, box(b!).value, stored()]).toEqual(['', '', null]);
    expect(within(b!).getByRole('button', { name: 'shared' })).toBeTruthy();
  });

  it("drops a page's load that a newer load of that page overtook", async () => {
    await showPage(fake);
    const release = fake.hold('materials');
    render(<CollectionPage {...pageProps(fake)} />);
    await settle();
    const [a, b] = pages();
    expect(within(b!).queryByRole('textbox')).toBeNull();
    fireEvent.change(box(a), { target: { value: 'newer' } });
    fireEvent.click(saveButton(a));
    await settle();
    expect(within(b!).getByRole('button', { name: 'newer' })).toBeTruthy();
    release();
    await settle();
    expect(within(b!).getByRole('button', { name: 'newer' })).toBeTruthy();
  });

  it('keeps a draft the other page changed meanwhile', async () => {
    localStorage.setItem(key, JSON.stringify({ text: 'shared' }));
    const [a, b] = await showTwo();
    const open = fake.hold('change');
    fireEvent.click(saveButton(a));
    fireEvent.change(box(b), { target: { value: 'shared and more' } });
    open();
    await settle();
    expect(box(b).value).toBe('shared and more');
    expect(stored()).toBe(JSON.stringify({ text: 'shared and more' }));
  });

  it('never sends one draft twice at once', async () => {
    localStorage.setItem(key, JSON.stringify({ text: 'once' }));
    const [a, b] = await showTwo();
    const open = fake.hold('change');
    fireEvent.click(saveButton(a));
    fireEvent.click(saveButton(b));
    fireEvent.click(saveButton(a));
    await settle();
    open();
    await settle();
    expect(fake.changes).toEqual([{ kind: 'note', root: 'r1', text: 'once' }]);
    expect(fake.notes.filter((note) => note === 'once')).toHaveLength(1);
  });

  it('a save that ends after its page went still empties the reopened page', async () => {
    const first = await showPage(fake);
    fireEvent.change(box(), { target: { value: 'late' } });
    const open = fake.hold('change');
    fireEvent.click(saveButton());
    first.view.unmount();
    await showPage(fake);
    expect(box().value).toBe('late');
    const loads = fake.named('materials').length;
    open();
    await settle();
    expect([box().value, stored()]).toEqual(['', null]);
    expect(fake.named('materials')).toHaveLength(loads + 1);
    expect(within(pages()[0]!).getByRole('button', { name: 'late' })).toBeTruthy();
  });
});

describe('storage that throws', () => {
  it('leaves the page working: the draft lives in the page and saves', async () => {
    vi.stubGlobal('localStorage', brokenStorage);
    await showPage(fake);
    fireEvent.change(box(), { target: { value: 'no storage' } });
    expect(box().value).toBe('no storage');
    fireEvent.click(saveButton());
    await settle();
    expect(fake.notes.at(-1)).toBe('no storage');
    expect(box().value).toBe('');
  });
});
