// Declaration of xmllint.mjs, a plain script because the page's type
// checking knows no Node modules.
export function xmllintErrors(text: string): string;
