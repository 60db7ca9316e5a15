// What the editor sees of a hand-off: the native host's answer (or the
// browser's error when the host could not be reached) as a state, a badge
// and a message.

export const HOST_NAME = 'com.corvana.handoff';

export const REGISTER_HINT =
  'Install Corvana (cmake --install) and register its host for this browser: ' +
  'corvana-handoff --register (then restart the browser).';

const BADGES = {
  sent: { text: 'OK', color: '#1d7a3a' },
  started: { text: 'RUN', color: '#2d7be5' },
  error: { text: 'ERR', color: '#c62828' },
};

function feedback(state, message) {
  return { state, message, badge: BADGES[state] };
}

// The feedback for the answer of sendNativeMessage, or for the error it
// failed with (a browser error message).
export function describeAnswer(answer, browserError) {
  if (browserError !== undefined && browserError !== null) return describeBrowserError(String(browserError));
  if (answer === null || typeof answer !== 'object')
    return feedback('error', 'Corvana\'s host gave no answer.');
  const message = typeof answer.message === 'string' ? answer.message : '';
  if (answer.status === 'ok') {
    // "started": a new Corvana was started; "delivered", "pending",
    // "written": the request went to the running one, or waits for it.
    if (answer.result === 'started') return feedback('started', message || 'Corvana started with the request.');
    return feedback('sent', message || 'Request handed to Corvana.');
  }
  if (answer.status === 'error') return feedback('error', message || 'Corvana refused the request.');
  return feedback('error', `Unexpected answer from Corvana's host: ${JSON.stringify(answer).slice(0, 200)}`);
}

function describeBrowserError(text) {
  // Chromium: "Specified native messaging host not found."; Firefox:
  // "No such native application com.corvana.handoff".
  if (/not found|no such native application/i.test(text))
    return feedback('error', `Corvana's host is not installed for this browser. ${REGISTER_HINT}`);
  if (/forbidden/i.test(text))
    return feedback(
      'error',
      `Corvana's host does not allow this extension (${text}). Register it again: corvana-handoff --register.`
    );
  return feedback('error', `Could not reach Corvana: ${text}`);
}
