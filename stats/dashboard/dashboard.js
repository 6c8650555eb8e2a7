'use strict';
// The live page of a kel_bot run: one stream of points from /events (all of
// them on connecting, then one a second), plotted with dygraphs on one time
// axis. Every text from the run goes in as text, never as markup.
(function () {
  const $ = (id) => document.getElementById(id);
  const pageToken = document.querySelector('meta[name="kel-token"]').content;
  let columns = null;
  let rows = [];
  let charts = [];
  let marks = [];

  function setText(id, text) { $(id).textContent = String(text); }

  function clear(el) { while (el.firstChild) el.removeChild(el.firstChild); }

  function item(list, text, className) {
    const li = document.createElement('li');
    li.textContent = text;
    if (className) li.className = className;
    list.appendChild(li);
    return li;
  }

  // The stage and event marks, as lines across every plot.
  function underlay(canvas, area, g) {
    canvas.save();
    canvas.strokeStyle = 'rgba(120, 60, 160, 0.7)';
    canvas.setLineDash([4, 3]);
    for (const m of marks) {
      const x = g.toDomXCoord(m.s);
      if (x < area.x || x > area.x + area.w) continue;
      canvas.beginPath();
      canvas.moveTo(x, area.y);
      canvas.lineTo(x, area.y + area.h);
      canvas.stroke();
    }
    canvas.restore();
  }

  function build(layout) {
    columns = layout;
    rows = [];
    charts = [];
    const box = $('charts');
    clear(box);
    for (const c of layout.charts) {
      const div = document.createElement('div');
      div.className = 'chart';
      const h = document.createElement('h3');
      h.textContent = c.title;
      const plot = document.createElement('div');
      plot.className = 'plot';
      const legend = document.createElement('div');
      legend.className = 'legend';
      div.append(h, plot, legend);
      box.appendChild(div);
      charts.push({ layout: c, plot: plot, legend: legend, graph: null, data: [] });
    }
  }

  // Each chart keeps its own rows, and takes only the new points in.
  function draw() {
    for (const c of charts) {
      for (let n = c.data.length; n < rows.length; ++n) {
        const r = rows[n];
        c.data.push([r[0]].concat(c.layout.series.map((i) => r[i])));
      }
      const data = c.data;
      if (!c.graph) {
        c.graph = new Dygraph(c.plot, data, {
          labels: ['s'].concat(c.layout.series.map((i) => columns.names[i])),
          ylabel: c.layout.unit,
          xlabel: 's',
          labelsDiv: c.legend,
          legend: 'always',
          labelsSeparateLines: false,
          includeZero: true,
          underlayCallback: underlay,
        });
      } else {
        c.graph.updateOptions({ file: data });
      }
    }
  }

  function showState(s) {
    setText('title', s.title || 'kel_bot');
    setText('server', s.server);
    setText('elapsed', Math.round(s.s));
    setText('bots', s.bots);
    setText('in-world', s.inWorld);
    marks = s.marks;
    const markList = $('marks');
    clear(markList);
    for (const m of s.marks) item(markList, m.s.toFixed(1) + ' s: ' + m.text);
    const list = $('thresholds');
    clear(list);
    $('thresholds-box').hidden = s.thresholds.length === 0;
    for (const t of s.thresholds) item(list, t.text + ' (now ' + t.now + ')', t.holding ? 'holding' : 'failing');
    setText('log', s.log.join('\n'));
    $('controls').hidden = !s.controls;
    $('target-form').hidden = s.openModel;
    $('rate-form').hidden = !s.openModel;
    $('token-row').hidden = pageToken !== '';
    if (s.over) {
      $('over').hidden = false;
      setText('link', 'the run is over');
      const files = $('files');
      clear(files);
      for (const f of s.files) {
        const li = document.createElement('li');
        const a = document.createElement('a');
        a.href = f.url;
        a.textContent = f.name;
        li.appendChild(a);
        files.appendChild(li);
      }
    }
  }

  function connect() {
    const source = new EventSource('/events');
    source.onopen = () => setText('link', 'live');
    source.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.columns) build(m.columns);
      for (const p of m.points) rows.push(p);
      setText('points', rows.length);
      showState(m.state);
      if (rows.length > 0) draw();
      if (m.state.over) source.close();
    };
    source.onerror = () => { if ($('over').hidden) setText('link', 'reconnecting'); };
  }

  async function control(action, value) {
    const token = pageToken || $('token').value;
    const query = 'action=' + encodeURIComponent(action) + (value === undefined ? '' : '&value=' + encodeURIComponent(value));
    try {
      const r = await fetch('/control?' + query, { method: 'POST', headers: { 'X-Kel-Token': token } });
      setText('answer', (r.ok ? 'asked: ' : 'refused: ') + (await r.text()).trim());
    } catch (err) {
      setText('answer', 'not sent: ' + err);
    }
  }

  function onSubmit(id, handler) {
    $(id).addEventListener('submit', (e) => { e.preventDefault(); handler(); });
  }
  onSubmit('target-form', () => control('target', $('target').value));
  onSubmit('rate-form', () => control('rate', $('rate').value));
  onSubmit('event-form', () => control($('event-kind').value, $('event-value').value));
  $('pause').addEventListener('click', () => control('pause'));
  $('resume').addEventListener('click', () => control('resume'));
  $('stop').addEventListener('click', () => control('stop'));
  connect();
})();
