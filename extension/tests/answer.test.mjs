// The host's answers (and the browser's errors) as the editor sees them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { describeAnswer } from '../src/answer.js';

test('answers and errors map to a state, a badge and a message', () => {
  const cases = [
    [{ status: 'ok', result: 'started', message: 'request handed off; Corvana started' }, undefined, 'started', /Corvana started/],
    [{ status: 'ok', result: 'delivered', message: '' }, undefined, 'sent', /handed to Corvana/],
    [{ status: 'ok', result: 'pending', message: 'written' }, undefined, 'sent', /written/],
    [{ status: 'error', message: 'request refused: not a JSON object' }, undefined, 'error', /not a JSON object/],
    [{ status: 'maybe' }, undefined, 'error', /Unexpected answer/],
    [undefined, undefined, 'error', /no answer/],
    [undefined, 'Specified native messaging host not found.', 'error', /corvana-handoff --register/],
    [undefined, 'No such native application com.corvana.handoff', 'error', /corvana-handoff --register/],
    [undefined, 'Access to the specified native messaging host is forbidden.', 'error', /does not allow this extension/],
    [undefined, 'Native host has exited.', 'error', /Could not reach Corvana: Native host has exited/],
  ];
  for (const [answer, error, state, message] of cases) {
    const feedback = describeAnswer(answer, error);
    assert.equal(feedback.state, state, JSON.stringify(answer ?? error));
    assert.match(feedback.message, message);
    assert.ok(feedback.badge.text && feedback.badge.color);
  }
});
