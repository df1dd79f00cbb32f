// What stand-ins for the core share: the calls they were asked, calls held
// at a gate until the test lets them go, and failures scripted for the next
// call of a name.
export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export class ScriptedCalls {
  readonly calls: Call[] = [];
  private gates: { name: string; open: Promise<void> }[] = [];
  private failures: { name: string; text: string }[] = [];

  named(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  // The next call of that name waits until the returned function is called.
  hold(name: string): () => void {
    let open!: () => void;
    this.gates.push({ name, open: new Promise<void>((resolve) => (open = resolve)) });
    return open;
  }

  failNext(name: string, text: string): void {
    this.failures.push({ name, text });
  }

  // Waits at a gate set for this call, then fails if a failure was scripted.
  protected async pass(name: string): Promise<void> {
    const gate = this.gates.findIndex((g) => g.name === name);
    if (gate >= 0) await this.gates.splice(gate, 1)[0]!.open;
    const failure = this.failures.findIndex((f) => f.name === name);
    if (failure >= 0) throw this.failures.splice(failure, 1)[0]!.text;
  }
}
