// Test page driver: reports each load, forwards host events, and runs the jobs that the
// end-to-end test queues on its server (host commands or small scripts), posting the results.
const post = (path, body) =>
  fetch(path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });

const host = window.__VELTRA_HOST__;
post('/report', { type: 'loaded', href: location.href, bridge: typeof host });

async function runJob(job) {
  if (job.kind === 'invoke') return host.invoke(job.command, job.args);
  return new Function('host', 'post', `return (async () => { ${job.source} })()`)(host, post);
}

async function loop() {
  for (;;) {
    const response = await fetch('/next');
    if (response.status !== 200) continue;
    const job = await response.json();
    try {
      const value = await runJob(job);
      await post('/result', { id: job.id, ok: true, value: value ?? null });
    } catch (error) {
      await post('/result', { id: job.id, ok: false, error: String(error) });
    }
  }
}

if (host) {
  host
    .listen('deep-link://new-url', (payload) =>
      post('/report', { type: 'event', event: 'deep-link://new-url', payload }),
    )
    .then(loop);
}
