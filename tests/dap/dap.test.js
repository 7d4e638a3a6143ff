// zeldap driven by the protocol's own test client, scenario after scenario,
// on tests/dap/programs/scenes.zc compiled with -g -gl.
//   ZELDAP, ZELCC: the programs; INCLUDE: the C library headers; WORK: a
//   scratch directory; PROGRAMS: the folder of scenes.zc (tests/dap/programs);
//   VSCODE_MANIFEST: editors/vscode/package.json.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ZELDAP = process.env.ZELDAP;
const WORK = process.env.WORK;
const SOURCE = path.join(process.env.PROGRAMS || path.join(__dirname, 'programs'), 'scenes.zc');
const MODULE = path.join(WORK || '', 'scenes.zo');

// Lines of scenes.zc the scenarios stop at.
const L = { area2: 30, compare: 39, calls: 42, spin: 51, printArea: 72, setup: 73, qsort: 78, loop: 79, sum: 80,
  printCounter: 81, fault: 84, callSpin: 87 };

let dc;

before(() => {
  fs.mkdirSync(WORK, { recursive: true });
  cp.execFileSync(process.env.ZELCC, ['-g', '-gl', '-c', '-i', process.env.INCLUDE, '-o', MODULE, SOURCE],
    { stdio: 'pipe' });
});

async function client() {
  if (dc) await dc.stop().catch(() => {});
  dc = new DebugClient(ZELDAP, '--stdio', 'zel');
  dc.defaultTimeout = 10000;
  return dc.start().then(() => dc);
}

after(async () => {
  if (dc) await dc.stop().catch(() => {});
});

const launchArgs = (extra) => Object.assign({ program: MODULE, cwd: WORK }, extra);

// Launches with breakpoints set before the run; resolves with the first stop.
async function startAt(setup, extra) {
  await client();
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await setup();
      return dc.configurationDoneRequest();
    }),
    dc.launch(launchArgs(extra)),
  ]);
  return stopped;
}

function lineBreakpoints(lines) {
  return dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: lines });
}

async function top() {
  const st = await dc.stackTraceRequest({ threadId: 1 });
  return st.body.stackFrames;
}

async function scopeVars(frameId, name) {
  const sc = await dc.scopesRequest({ frameId });
  const scope = sc.body.scopes.find((s) => s.name === name);
  assert.ok(scope, `no scope ${name}`);
  return (await dc.variablesRequest({ variablesReference: scope.variablesReference })).body.variables;
}

async function children(v) {
  assert.ok(v.variablesReference > 0, `${v.name} does not expand`);
  return (await dc.variablesRequest({ variablesReference: v.variablesReference })).body.variables;
}

const named = (vars, name) => {
  const v = vars.find((x) => x.name === name);
  assert.ok(v, `no variable ${name} among ${vars.map((x) => x.name).join(', ')}`);
  return v;
};

// The program's standard output, gathered from the output events.
function gatherOutput() {
  const out = { stdout: '', console: '' };
  dc.on('output', (e) => {
    out[e.body.category] = (out[e.body.category] || '') + e.body.output;
  });
  return out;
}

test('capabilities are those the adapter serves', async () => {
  await client();
  const r = await dc.initializeRequest({ adapterID: 'zel', linesStartAt1: true, columnsStartAt1: true });
  const c = r.body;
  for (const name of ['supportsConfigurationDoneRequest', 'supportsFunctionBreakpoints',
    'supportsConditionalBreakpoints', 'supportsHitConditionalBreakpoints', 'supportsLogPoints',
    'supportsSetVariable', 'supportsDataBreakpoints', 'supportsDisassembleRequest', 'supportsReadMemoryRequest',
    'supportsExceptionInfoRequest', 'supportsRestartRequest', 'supportsTerminateRequest',
    'supportsSteppingGranularity', 'supportsEvaluateForHovers'])
    assert.strictEqual(c[name], true, name);
  assert.deepStrictEqual(c.exceptionBreakpointFilters.map((f) => f.filter), ['fault', 'heap']);
  assert.notStrictEqual(c.supportsStepBack, true);
});

test('a line breakpoint stops there, with a source path the client can open', async () => {
  let bp;
  const stop = await startAt(async () => {
    bp = (await lineBreakpoints([{ line: L.area2 }])).body.breakpoints[0];
  });
  assert.strictEqual(bp.verified, true);
  assert.strictEqual(bp.line, L.area2);
  assert.strictEqual(stop.body.reason, 'breakpoint');
  assert.deepStrictEqual(stop.body.hitBreakpointIds, [bp.id]);
  const frames = await top();
  assert.deepStrictEqual(frames.map((f) => [f.name, f.line]), [['area2', L.area2], ['main', L.printArea]]);
  assert.ok(path.isAbsolute(frames[0].source.path));
  assert.strictEqual(fs.realpathSync(frames[0].source.path), fs.realpathSync(SOURCE));
});

test('a breakpoint on a line without code moves to the next line with code', async () => {
  await client();
  await dc.initializeRequest({ adapterID: 'zel' });
  await dc.launchRequest(launchArgs());
  const r = await lineBreakpoints([{ line: L.area2 - 1 }, { line: 10000 }]);
  const [moved, none] = r.body.breakpoints;
  assert.strictEqual(moved.verified, true);
  assert.strictEqual(moved.line, L.area2);
  assert.strictEqual(none.verified, false);
  assert.match(none.message, /No line 10000/);
});

test('a function breakpoint stops in the qsort callback, below the builtin', async () => {
  const stop = await startAt(async () => {
    const r = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'compare' }] });
    assert.strictEqual(r.body.breakpoints[0].verified, true);
  });
  assert.strictEqual(stop.body.reason, 'function breakpoint');
  const frames = await top();
  assert.deepStrictEqual(frames.map((f) => f.name), ['compare', 'qsort (builtin)', 'main']);
  assert.strictEqual(frames[0].line, L.compare);
  assert.strictEqual(frames[2].line, L.qsort);
});

test('conditions, hit counts and log messages', async (t) => {
  // Each row: the breakpoint's settings, then k at the stop (or null: no stop).
  const rows = [
    [{ condition: 'k == 2' }, 2],
    [{ condition: 'counter > 1' }, 2],
    [{ hitCondition: '2' }, 1],
    [{ hitCondition: '== 3' }, 2],
    [{ hitCondition: '% 2' }, 1],
    [{ condition: 'k >= 1', hitCondition: '2' }, 2],
    [{ condition: 'k >= 1', hitCondition: '1' }, 1],
    [{ logMessage: 'k={k} sum={counter}' }, null],
  ];
  for (const [settings, k] of rows) {
    await t.test(JSON.stringify(settings), async () => {
      await client();
      const out = gatherOutput();
      const stopped = dc.waitForEvent('stopped').then((e) => e, () => null);
      const exited = dc.waitForEvent('exited').catch(() => null);
      await Promise.all([
        dc.waitForEvent('initialized').then(async () => {
          await lineBreakpoints([Object.assign({ line: L.sum }, settings)]);
          return dc.configurationDoneRequest();
        }),
        dc.launch(launchArgs()),
      ]);
      if (k === null) {
        const e = await exited;
        assert.strictEqual(e.body.exitCode, 0);
        assert.match(out.console, /k=0 sum=0\nk=1 sum=1\nk=2 sum=4\n/);
        assert.match(out.stdout, /counter 9/);
        return;
      }
      const stop = await stopped;
      assert.strictEqual(stop.body.reason, 'breakpoint');
      const frames = await top();
      const r = await dc.evaluateRequest({ expression: 'k', frameId: frames[0].id, context: 'watch' });
      assert.strictEqual(r.body.result, String(k));
    });
  }
});

test('a data breakpoint stops when the global changes, with the old and new values', async () => {
  await startAt(() => lineBreakpoints([{ line: L.loop }]));
  const frames = await top();
  const globals = await scopeVars(frames[0].id, 'Globals');
  const info = await dc.dataBreakpointInfoRequest({ variablesReference: 0, name: named(globals, 'counter').name });
  assert.strictEqual(info.body.dataId, 'counter');
  await lineBreakpoints([]);
  const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
  assert.strictEqual(set.body.breakpoints[0].verified, true);
  const stopped = dc.waitForEvent('stopped');
  await dc.continueRequest({ threadId: 1 });
  const e = await stopped;
  assert.strictEqual(e.body.reason, 'data breakpoint');
  assert.strictEqual(e.body.description, 'Old value = 0, new value = 1');
  const [f] = await top();
  assert.ok(f.line === L.sum || f.line === L.loop, `stopped at ${f.line}`);
});

test('stepping over, into and out of a call', async () => {
  await startAt(() => lineBreakpoints([{ line: L.printArea }]));
  const step = async (request, line, name) => {
    const stopped = dc.waitForEvent('stopped');
    await request({ threadId: 1 });
    assert.strictEqual((await stopped).body.reason, 'step');
    const [f] = await top();
    assert.deepStrictEqual([f.name, f.line], [name, line]);
  };
  await step((a) => dc.stepInRequest(a), L.area2, 'area2');
  await step((a) => dc.nextRequest(a), L.area2 + 1, 'area2');
  await step((a) => dc.stepOutRequest(a), L.printArea, 'main');
  await step((a) => dc.nextRequest(a), L.setup, 'main');
});

test('stepping into the qsort callback and out of it again', async () => {
  await startAt(() => lineBreakpoints([{ line: L.qsort }]));
  let stopped = dc.waitForEvent('stopped');
  await dc.stepInRequest({ threadId: 1 });
  await stopped;
  let frames = await top();
  assert.deepStrictEqual(frames.map((f) => f.name), ['compare', 'qsort (builtin)', 'main']);
  assert.strictEqual(frames[0].line, L.compare);
  stopped = dc.waitForEvent('stopped');
  await dc.stepOutRequest({ threadId: 1 });
  await stopped;
  frames = await top();
  assert.strictEqual(frames[0].name, 'main');
  // Every comparison has been made by then.
  const r = await dc.evaluateRequest({ expression: 'numbers[0] * 10 + numbers[4]', frameId: frames[0].id });
  assert.strictEqual(r.body.result, '19');
});

test('instruction stepping moves by one instruction', async () => {
  await startAt(() => lineBreakpoints([{ line: L.setup }]));
  const before = (await top())[0].instructionPointerReference;
  const stopped = dc.waitForEvent('stopped');
  await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
  await stopped;
  const after = (await top())[0].instructionPointerReference;
  assert.ok(parseInt(after, 16) > parseInt(before, 16), `${before} -> ${after}`);
  const d = await dc.disassembleRequest({ memoryReference: before, instructionOffset: 0, instructionCount: 2 });
  assert.strictEqual(d.body.instructions[1].address, after);
});

test('variables expand nested structures, unions, arrays and pointers; scopes hold statics and globals', async () => {
  await startAt(() => lineBreakpoints([{ line: L.printArea }]));
  const [f] = await top();
  const locals = await scopeVars(f.id, 'Locals');
  const tri = named(locals, 'tri');
  assert.strictEqual(tri.type, 'struct shape');
  const parts = await children(tri);
  assert.deepStrictEqual(parts.map((p) => p.name), ['name', 'corners', 'origin', 'tag']);
  assert.strictEqual(named(parts, 'name').value, '"tri"');
  const corners = await children(named(parts, 'corners'));
  assert.deepStrictEqual(corners.map((c) => c.name), ['[0]', '[1]', '[2]']);
  const c1 = await children(corners[1]);
  assert.deepStrictEqual(c1.map((m) => [m.name, m.value]), [['x', '4'], ['y', '0']]);
  assert.strictEqual(c1[0].evaluateName, 'tri.corners[1].x');
  const pointee = await children(named(parts, 'origin'));
  assert.strictEqual(pointee.length, 1);
  assert.deepStrictEqual((await children(pointee[0])).map((m) => m.value), ['0', '0']);
  const tag = await children(named(parts, 'tag'));
  assert.strictEqual(named(tag, 'whole').value, '7');
  assert.strictEqual(named(locals, 'limit').value, '3');
  const numbers = named(locals, 'numbers');
  assert.strictEqual(numbers.indexedVariables, 5);
  const page = await dc.variablesRequest({ variablesReference: numbers.variablesReference, filter: 'indexed', start: 1,
    count: 2 });
  assert.deepStrictEqual(page.body.variables.map((v) => v.name), ['[1]', '[2]']);
  assert.ok(named(await scopeVars(f.id, 'Arguments'), 'argc'));
  assert.ok(named(await scopeVars(f.id, 'Statics'), 'calls'));
  assert.strictEqual(named(await scopeVars(f.id, 'Globals'), 'counter').value, '0');
});

test('evaluate for watch, hover and the debug console', async (t) => {
  await startAt(() => lineBreakpoints([{ line: L.printArea }]));
  const [f] = await top();
  const rows = [
    ['watch', 'tri.corners[1].x * 2', '8'],
    ['hover', 'limit', '3'],
    ['repl', 'tri.origin->x + tri.corners[2].y', '3'],
    ['repl', 'tri.name', '"tri"'],
    ['watch', "tri.name[1] == 'r'", '1'],
    ['watch', 'limit@1', '{3}'],
    ['hover', '(char)tri.tag.whole', "7 '\\007'"],
  ];
  for (const [context, expression, result] of rows)
    await t.test(`${context}: ${expression}`, async () => {
      const r = await dc.evaluateRequest({ expression, frameId: f.id, context });
      assert.strictEqual(r.body.result, result);
    });
  await t.test('the debug console assigns; a watch may not', async () => {
    await assert.rejects(dc.evaluateRequest({ expression: 'limit = 9', frameId: f.id, context: 'watch' }));
    const r = await dc.evaluateRequest({ expression: 'limit = 4', frameId: f.id, context: 'repl' });
    assert.strictEqual(r.body.result, '4');
    const w = await dc.evaluateRequest({ expression: 'limit', frameId: f.id, context: 'watch' });
    assert.strictEqual(w.body.result, '4');
  });
  await t.test('an unknown name is an error answer', async () => {
    await assert.rejects(dc.evaluateRequest({ expression: 'nosuch + 1', frameId: f.id, context: 'repl' }));
  });
});

test('setVariable changes what the program prints', async () => {
  await client();
  const out = gatherOutput();
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await lineBreakpoints([{ line: L.printCounter }]);
      return dc.configurationDoneRequest();
    }),
    dc.launch(launchArgs()),
  ]);
  await stopped;
  const [f] = await top();
  const sc = await dc.scopesRequest({ frameId: f.id });
  const globals = sc.body.scopes.find((s) => s.name === 'Globals');
  const r = await dc.setVariableRequest({ variablesReference: globals.variablesReference, name: 'counter', value: '100 + limit' });
  assert.strictEqual(r.body.value, '103');
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  await exited;
  assert.match(out.stdout, /area2 12\ncounter 103\n/);
});

test('a fault stops as an exception with its message and backtrace', async () => {
  await client();
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([dc.configurationSequence(), dc.launch(launchArgs({ args: ['fault'] }))]);
  const e = await stopped;
  assert.strictEqual(e.body.reason, 'exception');
  assert.match(e.body.description, /invalid write of 4 bytes at address 0x7FFFFFF0/);
  const [f] = await top();
  assert.deepStrictEqual([f.name, f.line], ['main', L.fault]);
  const info = await dc.exceptionInfoRequest({ threadId: 1 });
  assert.strictEqual(info.body.exceptionId, 'fault');
  assert.match(info.body.details.message, /invalid write/);
  assert.match(info.body.details.stackTrace, /main at code offset \d+ of .*scenes\.zo \(.*scenes\.zc line 84\)/);
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.strictEqual((await exited).body.exitCode, 102);
});

test('with the fault filter off, a fault ends the run without stopping', async () => {
  await client();
  const exited = dc.waitForEvent('exited');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await dc.setExceptionBreakpointsRequest({ filters: [] });
      return dc.configurationDoneRequest();
    }),
    dc.launch(launchArgs({ args: ['fault'] })),
  ]);
  assert.strictEqual((await exited).body.exitCode, 102);
});

test('pause stops an endless loop within a fraction of a second', async () => {
  await client();
  await Promise.all([dc.configurationSequence(), dc.launch(launchArgs({ args: ['spin'] }))]);
  await new Promise((r) => setTimeout(r, 300));
  const stopped = dc.waitForEvent('stopped', 1000);
  const asked = Date.now();
  await dc.pauseRequest({ threadId: 1 });
  const e = await stopped;
  assert.ok(Date.now() - asked < 500, `stopped after ${Date.now() - asked} ms`);
  assert.strictEqual(e.body.reason, 'pause');
  const frames = await top();
  assert.deepStrictEqual(frames.map((f) => f.name), ['spin', 'main']);
  // The stopped program can be changed and let go.
  const sc = await dc.scopesRequest({ frameId: frames[0].id });
  const args = sc.body.scopes.find((s) => s.name === 'Arguments');
  await dc.setVariableRequest({ variablesReference: args.variablesReference, name: 'n', value: '0' });
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.strictEqual((await exited).body.exitCode, 0);
});

test('a breakpoint set while the program runs stops it there', async () => {
  await client();
  await Promise.all([dc.configurationSequence(), dc.launch(launchArgs({ args: ['spin'] }))]);
  await new Promise((r) => setTimeout(r, 200));
  const stopped = dc.waitForEvent('stopped', 2000);
  const r = await lineBreakpoints([{ line: L.spin }]);
  assert.strictEqual(r.body.breakpoints[0].verified, true);
  assert.strictEqual((await stopped).body.reason, 'breakpoint');
  assert.deepStrictEqual((await top()).map((f) => [f.name, f.line]), [['spin', L.spin], ['main', L.callSpin]]);
});

test('the client going away ends a running program and the adapter', async () => {
  const child = cp.spawn(ZELDAP, [], { stdio: ['pipe', 'ignore', 'inherit'] });
  const framed = (o) => { const t = JSON.stringify(o); return `Content-Length: ${Buffer.byteLength(t)}\r\n\r\n${t}`; };
  child.stdin.write(framed({ seq: 1, type: 'request', command: 'initialize', arguments: { adapterID: 'zel' } }));
  child.stdin.write(framed({ seq: 2, type: 'request', command: 'launch', arguments: launchArgs({ args: ['spin'] }) }));
  child.stdin.write(framed({ seq: 3, type: 'request', command: 'configurationDone' }));
  await new Promise((r) => setTimeout(r, 300));
  const ended = Date.now();
  const code = await new Promise((resolve) => {
    child.on('exit', (c) => resolve(c));
    child.stdin.end();
  });
  assert.strictEqual(code, 0);
  assert.ok(Date.now() - ended < 2000, `exited after ${Date.now() - ended} ms`);
});

test('exited and terminated carry the exit status; output arrives first', async () => {
  await client();
  const out = gatherOutput();
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  await Promise.all([dc.configurationSequence(), dc.launch(launchArgs({ args: ['exit'] }))]);
  assert.strictEqual((await exited).body.exitCode, 42);
  assert.strictEqual(out.stdout, 'area2 12\ncounter 9\n');
  await terminated;
});

test('run without debugging passes over breakpoints and faults', async () => {
  await client();
  const out = gatherOutput();
  const stops = [];
  dc.on('stopped', (e) => stops.push(e.body.reason));
  const exited = dc.waitForEvent('exited');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await lineBreakpoints([{ line: L.sum }]);
      return dc.configurationDoneRequest();
    }),
    dc.launch(launchArgs({ noDebug: true, stopOnEntry: true, args: ['fault'] })),
  ]);
  assert.strictEqual((await exited).body.exitCode, 102);
  assert.deepStrictEqual(stops, []);
  assert.match(out.stdout, /counter 9/);
});

test('stop on entry, then restart runs the program again', async () => {
  let e = await startAt(async () => {}, { stopOnEntry: true });
  assert.strictEqual(e.body.reason, 'entry');
  assert.strictEqual((await top())[0].name, 'main');
  const again = dc.waitForEvent('stopped');
  await dc.restartRequest({});
  e = await again;
  assert.strictEqual(e.body.reason, 'entry');
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.strictEqual((await exited).body.exitCode, 0);
});

test('restart with new launch arguments runs the program with them', async () => {
  await startAt(() => lineBreakpoints([{ line: L.printCounter }]));
  const moved = dc.waitForEvent('breakpoint');
  const exited = dc.waitForEvent('exited');
  const again = dc.waitForEvent('stopped');
  await dc.restartRequest({ arguments: launchArgs({ args: ['exit'] }) });
  // The breakpoint is placed again in the new run, and reached.
  assert.strictEqual((await moved).body.breakpoint.line, L.printCounter);
  await again;
  await dc.continueRequest({ threadId: 1 });
  assert.strictEqual((await exited).body.exitCode, 42);
  await assert.rejects(dc.restartRequest({ arguments: { program: 7 } }), /program is a string/);
});

test('disassemble shows the listing around a frame; readMemory reads a variable', async () => {
  await startAt(() => lineBreakpoints([{ line: L.printCounter }]));
  const [f] = await top();
  const d = await dc.disassembleRequest({ memoryReference: f.instructionPointerReference, instructionOffset: -3,
    instructionCount: 7, resolveSymbols: true });
  const ins = d.body.instructions;
  assert.strictEqual(ins.length, 7);
  assert.strictEqual(ins[3].address, f.instructionPointerReference);
  for (const i of ins) assert.match(i.instruction, /^[0-9a-f]{4}  ([0-9a-f]{2} )+(\.\. )?\s*[a-z]/);
  const far = await dc.disassembleRequest({ memoryReference: '0x00010000', instructionOffset: -2, instructionCount: 3 });
  assert.deepStrictEqual(far.body.instructions.map((i) => i.presentationHint), ['invalid', 'invalid', undefined]);
  const huge = await dc.disassembleRequest({ memoryReference: f.instructionPointerReference,
    instructionOffset: 1e18, instructionCount: 2 });
  assert.deepStrictEqual(huge.body.instructions.map((i) => i.presentationHint), ['invalid', 'invalid']);
  const none = await dc.customRequest('readMemory', { memoryReference: '0xFFFFFFF0', count: 8 });
  assert.deepStrictEqual([none.body.data, none.body.unreadableBytes], ['', 8]);
  const v = await dc.evaluateRequest({ expression: 'counter', frameId: f.id, context: 'watch' });
  const m = await dc.customRequest('readMemory', { memoryReference: v.body.memoryReference, count: 4 });
  assert.strictEqual(Buffer.from(m.body.data, 'base64').readInt32LE(0), 9);
});

test('launch takes arguments, environment, working directory and standard input', async () => {
  const dir = path.join(WORK, 'io');
  fs.mkdirSync(dir, { recursive: true });
  const src = path.join(dir, 'echo.zc');
  fs.writeFileSync(src, '#include <stdio.h>\n#include <stdlib.h>\n' +
    'int main(int argc, char **argv)\n{\n    char line[80];\n    FILE *f;\n\n' +
    '    fgets(line, 80, stdin);\n    printf("%s|%s|%s", argv[1], getenv("ZELDAP_TEST"), line);\n' +
    '    f = fopen("here.txt", "r");\n    printf("|%s\\n", f ? "here" : "elsewhere");\n    return 0;\n}\n');
  cp.execFileSync(process.env.ZELCC, ['-g', '-gl', '-c', '-i', process.env.INCLUDE, '-o', path.join(dir, 'echo.zo'), src],
    { stdio: 'pipe' });
  fs.writeFileSync(path.join(dir, 'in.txt'), 'from the file\n');
  fs.writeFileSync(path.join(dir, 'here.txt'), '');
  await client();
  const out = gatherOutput();
  const exited = dc.waitForEvent('exited');
  await Promise.all([dc.configurationSequence(), dc.launch({ program: 'echo.zo', cwd: dir, args: ['word'],
    env: { ZELDAP_TEST: 'set' }, stdin: 'in.txt' })]);
  await exited;
  assert.strictEqual(out.stdout, 'word|set|from the file\n|here\n');
});

test('a source compiled by a relative name is found beside its module', async () => {
  const dir = path.join(WORK, 'rel');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'r.zc'), 'int main(void)\n{\n    return 3;\n}\n');
  cp.execFileSync(process.env.ZELCC, ['-g', '-gl', '-c', '-o', 'r.zo', 'r.zc'], { cwd: dir, stdio: 'pipe' });
  const e = await startAt(async () => {}, { program: 'rel/r.zo', cwd: WORK, stopOnEntry: true });
  assert.strictEqual(e.body.reason, 'entry');
  const [f] = await top();
  assert.strictEqual(f.source.path, path.join(fs.realpathSync(dir), 'r.zc'));
  assert.strictEqual(f.line, 3);
});

test('checked-heap errors stop as exceptions, and the run goes on past them', async () => {
  const dir = path.join(WORK, 'heap');
  fs.mkdirSync(dir, { recursive: true });
  const src = path.join(dir, 'twice.zc');
  fs.writeFileSync(src, '#include <stdio.h>\n#include <stdlib.h>\nint main(void)\n{\n    char *p = malloc(8);\n\n' +
    '    p[8] = 1;\n    free(p);\n    free(p);\n    printf("ran on\\n");\n    return 0;\n}\n');
  cp.execFileSync(process.env.ZELCC, ['-g', '-gl', '-c', '-i', process.env.INCLUDE, '-o', path.join(dir, 'twice.zo'), src],
    { stdio: 'pipe' });
  await client();
  const out = gatherOutput();
  let stopped = dc.waitForEvent('stopped');
  await Promise.all([dc.configurationSequence(), dc.launch({ program: path.join(dir, 'twice.zo'), checkHeap: true })]);
  // Each error in turn: the line, and what exceptionInfo says.
  const errors = [[7, /invalid heap write of 1 byte at address 0x[0-9A-F]+ \(0 bytes past the end of the 8-byte block/],
    [9, /already freed/]];
  let exited;
  for (const [k, [line, message]] of errors.entries()) {
    const e = await stopped;
    assert.strictEqual(e.body.reason, 'exception');
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.exceptionId, 'heap');
    assert.match(info.body.description, message);
    assert.match(info.body.details.stackTrace, /main at code offset/);
    assert.strictEqual((await top())[0].line, line);
    if (k + 1 < errors.length) stopped = dc.waitForEvent('stopped');
    else exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
  }
  assert.strictEqual((await exited).body.exitCode, 112);
  assert.match(out.stdout, /ran on/);
});

// The VS Code extension's contribution: its first configuration and its
// snippet launch the program as written, and every attribute it declares
// is one the adapter reads.
test('the editor contribution launches the program', async () => {
  const manifest = JSON.parse(fs.readFileSync(process.env.VSCODE_MANIFEST, 'utf8'));
  const [debuggerEntry] = manifest.contributes.debuggers;
  assert.strictEqual(debuggerEntry.type, 'zel');
  assert.deepStrictEqual([debuggerEntry.program, ...debuggerEntry.args], ['zeldap', '--stdio']);
  assert.deepStrictEqual(Object.keys(debuggerEntry.configurationAttributes.launch.properties).sort(),
    ['args', 'checkHeap', 'cwd', 'env', 'modules', 'program', 'stdin', 'stopOnEntry']);
  const folder = path.join(WORK, 'workspace');
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(MODULE, path.join(folder, 'main.zo'));
  const expand = (v) => JSON.parse(JSON.stringify(v).replaceAll('${workspaceFolder}', folder));
  const snippet = JSON.parse(JSON.stringify(debuggerEntry.configurationSnippets[0].body)
    .replace(/\^\\"\\\\(\$\{workspaceFolder\})(.*?)\\"/g, (m, w, rest) => w + rest)
    .replaceAll('${1:program}', 'main'));
  for (const config of [expand(debuggerEntry.initialConfigurations[0]), expand(snippet)]) {
    assert.strictEqual(config.type, 'zel');
    await client();
    const out = gatherOutput();
    const exited = dc.waitForEvent('exited');
    await Promise.all([dc.configurationSequence(), dc.launch(config)]);
    assert.strictEqual((await exited).body.exitCode, 0);
    assert.match(out.stdout, /counter 9/);
  }
});

// Malformed and unexpected messages, sent as raw bytes: each gets an error
// answer, and the adapter goes on serving.
test('bad messages get error answers and the adapter goes on', async () => {
  const child = cp.spawn(ZELDAP, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let buf = Buffer.alloc(0);
  const messages = [];
  let wake = () => {};
  child.stdout.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    for (;;) {
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0) break;
      const len = Number(/Content-Length: (\d+)/.exec(buf.subarray(0, end).toString())[1]);
      if (buf.length < end + 4 + len) break;
      messages.push(JSON.parse(buf.subarray(end + 4, end + 4 + len).toString()));
      buf = buf.subarray(end + 4 + len);
    }
    wake();
  });
  const waitFor = (pred) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no answer: ' + JSON.stringify(messages))), 5000);
    const check = () => {
      const m = messages.find(pred);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    };
    wake = check;
    check();
  });
  const framed = (text) => `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
  const rows = [
    ['not JSON', framed('{"seq": 1, "type": "req'), /not JSON/],
    ['not an object', framed('[1, 2]'), /not a JSON object/],
    ['no length', 'Content-Type: text\r\n\r\n', /without a valid Content-Length/],
    ['a length too large', 'Content-Length: 99999999999\r\n\r\n', /Content-Length|bytes/],
    ['no command', framed('{"seq": 5, "type": "request"}'), /seq and a string command/],
    ['arguments not an object', framed('{"seq": 6, "type": "request", "command": "threads", "arguments": 3}'),
      /arguments/],
    ['before initialize', framed('{"seq": 7, "type": "request", "command": "threads"}'), /first request is initialize/],
    ['deep nesting', framed('['.repeat(5000) + ']'.repeat(5000)), /nesting too deep/],
  ];
  for (const [what, bytes, expected] of rows) {
    const seen = messages.length;
    child.stdin.write(bytes);
    const m = await waitFor((x) => messages.indexOf(x) >= seen && x.type === 'response');
    assert.strictEqual(m.success, false, what);
    assert.match(m.message, expected, what);
  }
  child.stdin.write(framed('{"seq": 8, "type": "request", "command": "initialize", "arguments": {"adapterID": "zel"}}'));
  const init = await waitFor((x) => x.request_seq === 8);
  assert.strictEqual(init.success, true);
  const rows2 = [
    [9, '{"seq": 9, "type": "request", "command": "frobnicate"}', /unknown request/],
    [10, '{"seq": 10, "type": "request", "command": "stackTrace", "arguments": {"threadId": 1}}', /not being run/],
    [11, '{"seq": 11, "type": "request", "command": "launch", "arguments": {"program": "/nonexistent.zo"}}',
      /cannot read/],
    [12, '{"seq": 12, "type": "request", "command": "launch", "arguments": {"program": 5}}', /string/],
  ];
  for (const [seq, text, expected] of rows2) {
    child.stdin.write(framed(text));
    const m = await waitFor((x) => x.request_seq === seq);
    assert.strictEqual(m.success, false, text);
    assert.match(m.message, expected, text);
  }
  const closed = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.stdin.end();
  assert.strictEqual(await closed, 0);
});
