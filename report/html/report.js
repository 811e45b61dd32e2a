// Draws the line report from the JSON document in #report-data, the same document
// `upgradectl report --json` prints. Every text reaches the page through textContent: the
// document carries what receivers printed and operators typed, and none of it is markup.
// When done, body[data-drawn] tells how many charts hold a drawing.
(function () {
  'use strict';

  var DASH = '\u2014';
  var COLOURS = { ok: '#2e7d32', failed: '#c62828', other: '#9e9e9e', yield: '#4a7fb5' };
  var charts = [];

  // ---- building blocks -------------------------------------------------------------------

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function list(value) { return Array.isArray(value) ? value : []; }
  function missing(value) { return value === null || value === undefined; }

  function count(value) { return missing(value) ? DASH : String(value); }
  function text(value) { return missing(value) || value === '' ? DASH : String(value); }

  function percent(fraction) {
    return typeof fraction === 'number' ? (fraction * 100).toFixed(1) + ' %' : DASH;
  }

  function perHour(rate) { return typeof rate === 'number' ? rate.toFixed(1) : DASH; }

  function minutesSeconds(ms) {
    if (typeof ms !== 'number') return DASH;
    var seconds = Math.round(ms / 1000);
    var rest = seconds % 60;
    return Math.floor(seconds / 60) + ':' + (rest < 10 ? '0' : '') + rest;
  }

  // The records' UTC form, shown as "2026-12-17 08:00 UTC"; any other form as it came.
  function when(value) {
    if (missing(value)) return DASH;
    var parts = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d)(:\d\d)?(\.\d+)?Z$/.exec(String(value));
    if (!parts) return String(value);
    var seconds = parts[3] && parts[3] !== ':00' ? parts[3] : '';
    return parts[1] + ' ' + parts[2] + seconds + ' UTC';
  }

  function section(title) {
    var node = element('section');
    node.appendChild(element('h2', null, title));
    return node;
  }

  function none() { return element('p', 'none', 'none'); }

  // columns: [{ title, value(row) -> text, number? }]; rowClass(row) -> class or null.
  function table(id, columns, rows, rowClass) {
    var node = element('table');
    node.id = id;
    var head = element('tr');
    columns.forEach(function (column) {
      head.appendChild(element('th', column.number ? 'number' : null, column.title));
    });
    node.appendChild(element('thead')).appendChild(head);
    var body = node.appendChild(element('tbody'));
    rows.forEach(function (row) {
      var line = body.appendChild(element('tr', rowClass ? rowClass(row) : null));
      columns.forEach(function (column) {
        var className = column.number ? 'number' : column.className || null;
        line.appendChild(element('td', className, column.value(row)));
      });
    });
    return node;
  }

  function chartBox(id, height) {
    var box = element('div', 'chart');
    if (height) box.style.height = height + 'px';
    var canvas = box.appendChild(element('canvas'));
    canvas.id = id;
    canvas.setAttribute('role', 'img');
    return box;
  }

  // ---- the parts of the page -------------------------------------------------------------

  function sourceText(source) {
    if (!source) return DASH;
    return text(source.kind) + ': ' + text(source.where);
  }

  // A station whose central rows came from more than one login says which logins.
  function stationShown(name, several) {
    var mark = several.filter(function (entry) { return entry.station === name; })[0];
    if (!mark) return name;
    var logins = list(mark.logins).map(function (login) {
      return login === '' ? '(before logins were noted)' : String(login);
    });
    return name + ' (rows from ' + logins.length + ' logins: ' + logins.join(', ') + ')';
  }

  function header(doc) {
    var range = doc.range || {};
    var node = element('header');
    node.appendChild(element('h1', null, 'Line report'));
    var about = node.appendChild(element('dl', 'about'));
    var several = list(doc.several_logins);
    var stations = list(doc.stations).map(function (name) { return stationShown(String(name), several); });
    [['Range', when(range.since) + ' \u2013 ' + when(range.until)],
     ['Source', sourceText(doc.source)],
     ['Stations', stations.length ? stations.join(', ') : DASH]].forEach(function (pair) {
      about.appendChild(element('dt', null, pair[0]));
      about.appendChild(element('dd', null, pair[1]));
    });
    return node;
  }

  function totals(figures) {
    var node = element('div', 'totals');
    node.id = 'totals';
    [['units', 'units', count(figures.units)],
     ['ok', 'ok', count(figures.ok)],
     ['failed', 'failed', count(figures.failed)],
     ['other', 'other', count(figures.other)],
     ['yield', 'yield', percent(figures.yield)],
     ['units-per-hour', 'units per hour', perHour(figures.units_per_hour)],
     ['median', 'median unit time', minutesSeconds(figures.median_unit_ms)],
     ['attempts', 'attempts', count(figures.attempts)]].forEach(function (figure) {
      var box = node.appendChild(element('div', 'figure ' + figure[0]));
      box.appendChild(element('span', 'value', figure[2])).id = 'total-' + figure[0];
      box.appendChild(element('span', 'name', figure[1]));
    });
    return node;
  }

  // Hours read "08:00" within one day and "12-17 08:00" across days; days read "2026-12-17".
  function timeLabels(entries) {
    var byDay = entries.some(function (entry) { return !missing(entry.day); });
    if (byDay) return entries.map(function (entry) { return String(entry.day).slice(0, 10); });
    var dates = {};
    entries.forEach(function (entry) { dates[String(entry.hour).slice(0, 10)] = true; });
    var oneDay = Object.keys(dates).length <= 1;
    return entries.map(function (entry) {
      var parts = /^\d{4}-(\d\d-\d\d)T(\d\d:\d\d)/.exec(String(entry.hour));
      if (!parts) return String(entry.hour);
      return oneDay ? parts[2] : parts[1] + ' ' + parts[2];
    });
  }

  function unitsOverTime(doc) {
    var entries = list(doc.hours);
    var byDay = entries.some(function (entry) { return !missing(entry.day); });
    var node = section(byDay ? 'Units per day' : 'Units per hour');
    if (!entries.length) {
      node.appendChild(none());
      return node;
    }
    node.appendChild(chartBox('chart-hours'));
    charts.push(function () {
      var series = function (key, label) {
        return { label: label, backgroundColor: COLOURS[key],
                 data: entries.map(function (entry) { return entry[key] || 0; }) };
      };
      return {
        canvas: 'chart-hours',
        config: {
          type: 'bar',
          data: { labels: timeLabels(entries),
                  datasets: [series('ok', 'ok'), series('failed', 'failed'), series('other', 'other')] },
          options: { scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true,
                                                          ticks: { precision: 0 } } } }
        }
      };
    });
    return node;
  }

  function slotName(port) { return missing(port.label) || port.label === '' ? text(port.port) : String(port.label); }

  function slotColumns() {
    return [
      { title: 'Slot', value: slotName },
      { title: 'Station', value: function (p) { return text(p.station); } },
      { title: 'Port', value: function (p) { return text(p.port); } },
      { title: 'OK', number: true, value: function (p) { return count(p.ok); } },
      { title: 'Failed', number: true, value: function (p) { return count(p.failed); } },
      { title: 'Other', number: true, value: function (p) { return count(p.other); } },
      { title: 'Yield', number: true, value: function (p) { return percent(p.yield); } },
      { title: 'Failed in a row', number: true, value: function (p) { return count(p.failed_in_a_row); } },
      { title: '', className: 'mark', value: function (p) { return p.check_fixture ? 'check the fixture' : ''; } }
    ];
  }

  // Slots mostly differ by a few per cent: the axis starts at the tens below the worst slot
  // (its labels say where), so those few per cent can be seen.
  function yieldAxisStart(yields) {
    var known = yields.filter(function (y) { return y !== null; });
    if (!known.length) return 0;
    return Math.max(0, Math.floor((Math.min.apply(null, known) - 5) / 10) * 10);
  }

  function yieldPerSlot(doc) {
    var ports = list(doc.ports);
    var node = section('Yield per slot');
    if (!ports.length) {
      node.appendChild(none());
      return node;
    }
    var severalStations = list(doc.stations).length > 1;
    var labels = ports.map(function (port) {
      var name = severalStations ? text(port.station) + ' \u00b7 ' + slotName(port) : slotName(port);
      return port.check_fixture ? name + ' \u26a0' : name;
    });
    var yields = ports.map(function (p) { return typeof p.yield === 'number' ? p.yield * 100 : null; });
    node.appendChild(chartBox('chart-slots', Math.max(120, 26 * ports.length + 50)));
    charts.push(function () {
      return {
        canvas: 'chart-slots',
        config: {
          type: 'bar',
          data: { labels: labels, datasets: [{
            label: 'yield',
            data: yields,
            backgroundColor: ports.map(function (p) { return p.check_fixture ? COLOURS.failed : COLOURS.yield; })
          }] },
          options: { indexAxis: 'y', plugins: { legend: { display: false } },
                     scales: { x: { min: yieldAxisStart(yields), max: 100,
                                    ticks: { callback: function (v) { return v + ' %'; } } } } }
        }
      };
    });
    node.appendChild(table('slots', slotColumns(), ports,
                           function (p) { return p.check_fixture ? 'fixture' : null; }));
    return node;
  }

  function yieldPerVersion(doc) {
    var versions = list(doc.versions);
    var node = section('Yield per software version');
    node.appendChild(versions.length ? table('versions', [
      { title: 'Software version', value: function (v) { return text(v.software_version); } },
      { title: 'OK', number: true, value: function (v) { return count(v.ok); } },
      { title: 'Failed', number: true, value: function (v) { return count(v.failed); } },
      { title: 'Other', number: true, value: function (v) { return count(v.other); } },
      { title: 'Yield', number: true, value: function (v) { return percent(v.yield); } }
    ], versions) : none());
    return node;
  }

  function failureReasons(doc) {
    var failures = list(doc.failures);
    var node = section('Failure reasons');
    node.appendChild(failures.length ? table('failures', [
      { title: 'Result', value: function (f) { return text(f.result); } },
      { title: 'Reason', value: function (f) { return text(f.reason); } },
      { title: 'Units', number: true, value: function (f) { return count(f.units); } },
      { title: 'Ports', value: function (f) { return list(f.ports).map(String).join(', ') || DASH; } }
    ], failures) : none());
    return node;
  }

  function checkTheFixture(doc) {
    var slots = list(doc.check_fixture);
    var node = section('Check the fixture');
    node.appendChild(slots.length ? table('check-fixture', [
      { title: 'Station', value: function (s) { return text(s.station); } },
      { title: 'Slot', value: slotName },
      { title: 'Port', value: function (s) { return text(s.port); } },
      { title: 'Failed in a row', number: true, value: function (s) { return count(s.failed_in_a_row); } }
    ], slots) : none());
    return node;
  }

  function repeatedUnits(doc) {
    var units = list(doc.repeated_units);
    var node = section('Units upgraded more than once');
    node.appendChild(units.length ? table('repeated-units', [
      { title: 'Unit', value: function (u) { return text(u.unit); } },
      { title: 'Sessions', number: true, value: function (u) { return count(u.sessions); } },
      { title: 'OK', number: true, value: function (u) { return count(u.ok); } },
      { title: 'Failed', number: true, value: function (u) { return count(u.failed); } },
      { title: 'Other', number: true, value: function (u) { return count(u.other); } }
    ], units) : none());
    return node;
  }

  function footer(doc) {
    return element('footer', null, 'Generated ' + when(doc.generated_at));
  }

  // ---- drawing ---------------------------------------------------------------------------

  function holdsDrawing(canvas) {
    if (!canvas.width || !canvas.height) return false;
    var pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (var i = 3; i < pixels.length; i += 4)
      if (pixels[i] !== 0) return true;
    return false;
  }

  // Drawn at once and in full (no animation), so the canvases can be read straight after.
  function drawCharts() {
    Chart.defaults.animation = false;
    Chart.defaults.responsive = true;
    Chart.defaults.maintainAspectRatio = false;
    Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
    var drawn = charts.map(function (make) {
      var chart = make();
      var canvas = document.getElementById(chart.canvas);
      var instance = new Chart(canvas, chart.config);
      instance.draw();
      return instance;
    });
    // A printed page is laid out anew; the charts follow its width.
    window.addEventListener('beforeprint', function () {
      drawn.forEach(function (instance) { instance.resize(); });
    });
    return drawn.filter(function (instance) { return holdsDrawing(instance.canvas); }).length;
  }

  function showFailure(main, error) {
    main.appendChild(element('p', 'error', 'The report could not be drawn: ' + String(error)));
    document.body.dataset.error = String(error);
  }

  function drawParts(main, doc) {
    var figures = doc.totals || {};
    if (doc.range) document.title = 'Line report ' + when(doc.range.since) + ' \u2013 ' + when(doc.range.until);
    main.appendChild(header(doc));
    main.appendChild(totals(figures));
    if (!figures.units) {
      main.appendChild(element('p', 'empty', 'no units in this range')).id = 'empty';
    } else {
      [unitsOverTime, yieldPerSlot, yieldPerVersion, failureReasons, checkTheFixture, repeatedUnits]
        .forEach(function (part) { main.appendChild(part(doc)); });
    }
    main.appendChild(footer(doc));
  }

  function draw() {
    var main = document.getElementById('report');
    try {
      var doc = JSON.parse(document.getElementById('report-data').textContent);
      drawParts(main, doc && typeof doc === 'object' ? doc : {});
      document.body.dataset.drawn = String(charts.length ? drawCharts() : 0);
    } catch (error) {
      showFailure(main, error);
    }
  }

  draw();
})();
