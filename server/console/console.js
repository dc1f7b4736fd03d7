// The teacher console: runs the control API's actions by hand. Talks to the same endpoints the
// scripted teacher and the tests use.
const base = '/edu/dev';

async function run(action, body = {}) {
  const response = await fetch(`${base}/${action}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  log(`${action} ${JSON.stringify(body)} → ${response.status}\n${JSON.stringify(answer, null, 2)}`);
  return response.ok ? answer : null;
}

function log(text) {
  document.getElementById('log').textContent = text;
}

function element(tag, props = {}, children = []) {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
}

function actionButton(label, action, body) {
  return element('button', {
    type: 'button',
    textContent: label,
    onclick: async () => {
      await run(action, body);
      await refresh();
    },
  });
}

const time = (iso) =>
  new Date(iso).toLocaleTimeString('vi-VN', {
    hour: '2-digit',
    minute: '2-digit',
    timeZone: 'Asia/Ho_Chi_Minh',
  });

function lobbyCell(session) {
  const waiting = session.lobby ?? [];
  if (waiting.length === 0) return [element('span', { className: 'muted', textContent: '—' })];
  return waiting.map((entry) =>
    element('div', {}, [
      `${entry.fullName} (${entry.deviceLabel ?? 'máy'}) `,
      actionButton('Cho vào', 'lobby-admit', { entryId: entry.entryId }),
      actionButton('Hết hạn', 'lobby-expire', { entryId: entry.entryId }),
    ]),
  );
}

function removedCell(session) {
  return (session.removed ?? []).map((student) =>
    element('div', {}, [
      `${student.fullName} `,
      actionButton('Cho vào lại', 'student-readmit', {
        sessionId: session.id,
        accountId: student.accountId,
      }),
    ]),
  );
}

// The switches and every focus report of the class, newest first.
function focusCell(session) {
  const id = { sessionId: session.id };
  const switches = element('div', {}, [
    actionButton(session.focusOn ? 'Tắt Tập trung' : 'Bật Tập trung', 'focus-set', {
      ...id,
      focusOn: !session.focusOn,
    }),
    actionButton(session.captureBlock ? 'Cho chụp màn hình' : 'Chặn chụp màn hình', 'focus-set', {
      ...id,
      captureBlock: !session.captureBlock,
    }),
  ]);
  const reports = [...(session.focusReports ?? [])].reverse().map((report) =>
    element('div', {
      className: 'muted',
      textContent: [
        time(report.receivedAt),
        report.accountId,
        report.state,
        report.event,
        report.reason,
        report.occurredAt ? `(lúc ${time(report.occurredAt)})` : null,
      ]
        .filter(Boolean)
        .join(' · '),
    }),
  );
  return [switches, ...reports];
}

// Students in the room, with what the teacher and the media stand-in can do to each of them.
function inRoomCell(session) {
  const students = session.inRoom ?? [];
  if (students.length === 0) return [element('span', { className: 'muted', textContent: '—' })];
  return students.map((student) => {
    const who = { sessionId: session.id, accountId: student.accountId };
    return element('div', {}, [
      `${student.fullName} (${student.deviceLabel}) `,
      actionButton('Mời ra', 'student-remove', who),
      actionButton('Chuyển máy', 'device-supersede', { ...who, deviceLabel: 'Máy tính bảng' }),
      actionButton('Mất mạng hình', 'media-disconnect', { ...who, reason: 'lost' }),
      actionButton('Ngắt hình', 'media-disconnect', { ...who, reason: 'other' }),
    ]);
  });
}

function sessionRow(session) {
  const id = { sessionId: session.id };
  const name = session.title || `${session.subjectName} · ${session.className}`;
  return element('tr', {}, [
    element('td', { textContent: `${time(session.startsAt)}–${time(session.endsAt)}` }),
    element('td', { textContent: name }),
    element('td', {
      textContent: session.status + (session.roomLocked ? ' · phòng khoá' : ''),
    }),
    element('td', {}, [
      actionButton('Mở lớp', 'class-open', id),
      actionButton('Kết thúc', 'class-end', id),
      actionButton('Huỷ', 'class-cancel', id),
      session.roomLocked
        ? actionButton('Mở khoá phòng', 'room-unlock', id)
        : actionButton('Khoá phòng', 'room-lock', id),
      actionButton('Giáo viên vào', 'teacher-presence', { ...id, present: true }),
      actionButton('Giáo viên tạm rời', 'teacher-presence', { ...id, present: false }),
    ]),
    element('td', {}, inRoomCell(session)),
    element('td', {}, lobbyCell(session)),
    element('td', {}, removedCell(session)),
    element('td', {}, focusCell(session)),
  ]);
}

async function refresh() {
  const target = document.getElementById('overview');
  const response = await fetch(`${base}/overview`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: '{}',
  });
  if (!response.ok) {
    target.replaceChildren('Không đọc được tình trạng lớp học.');
    return;
  }
  const { classSessions } = await response.json();
  const head = element('tr', {}, [
    ...['Giờ', 'Buổi học', 'Trạng thái', 'Lớp', 'Trong lớp', 'Đang chờ', 'Đã mời ra', 'Tập trung'].map((title) =>
      element('th', { textContent: title }),
    ),
  ]);
  target.replaceChildren(
    element('table', {}, [element('thead', {}, [head]), element('tbody', {}, classSessions.map(sessionRow))]),
  );
}

function actionForm(name, summary) {
  const body = element('textarea', { rows: 2, value: '{}', ariaLabel: `Nội dung JSON cho ${name}` });
  const form = element('form', { className: 'action' }, [
    element('strong', { textContent: name }),
    element('p', { className: 'muted', textContent: summary }),
    body,
    element('button', { type: 'submit', textContent: 'Chạy' }),
  ]);
  form.onsubmit = async (event) => {
    event.preventDefault();
    let parsed;
    try {
      parsed = JSON.parse(body.value || '{}');
    } catch {
      log('Nội dung không phải JSON.');
      return;
    }
    await run(name, parsed);
    await refresh();
  };
  return form;
}

async function listActions() {
  const actions = await (await fetch(`${base}/actions`)).json();
  document
    .getElementById('actions')
    .replaceChildren(...Object.entries(actions).map(([name, summary]) => actionForm(name, summary)));
}

document.getElementById('refresh').onclick = refresh;
await Promise.all([listActions(), refresh()]);
setInterval(refresh, 3000);
