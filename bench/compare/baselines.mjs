// The Node tools a user might script instead of Lumaro, one stage per command:
//   xlsx-write      IN.vcf OUT.xlsx         vCard lines split here, the xlsx package writes
//   papaparse-write IN.vcf OUT.csv          vCard lines split here, papaparse writes
//   papaparse-vcard IN.csv OUT.vcf          papaparse reads, cards written here
//   xlsx-read-vcard IN.(xlsx|xls|xlsb|ods) OUT.vcf   the xlsx package reads, cards written here
// Neither package reads or writes vCard, so the cards are handled by the plain functions
// below: unfolding, splitting and unescaping, and escaping and 75-byte folding. They check
// nothing, so they are a lower bound for a real reader or writer. The column layout and the
// CSV encoding are told (Lumaro guesses them). Each stage loads only its own package.
import fs from 'node:fs';
import { escape, fold } from './vcard_text.mjs';

const xlsx = async () => (await import('xlsx')).default;
const papaparse = async () => (await import('papaparse')).default;

const HEADER = ['First name', 'Last name', 'Full name', 'Phone', 'Phone 2', 'Email', 'Organization', 'Note'];
const COLUMNS = { first: 0, last: 1, phone: 2, work: 3, email: 4, org: 5, note: 6 };

const unescape = (s) => s.replace(/\\([\\;,nN])/g, (_, c) => (c === 'n' || c === 'N' ? '\n' : c));
const splitEscaped = (s, sep) => s.split(new RegExp(`(?<!\\\\)${sep}`)).map(unescape);

function readCards(text) {
  const lines = text.replace(/\r\n[ \t]/g, '').split(/\r?\n/);
  const rows = [];
  let card = null;
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const name = line.slice(0, colon).split(';')[0].toUpperCase();
    const value = line.slice(colon + 1);
    if (name === 'BEGIN') card = { n: ['', ''], fn: '', tel: [], email: [], org: '', note: '' };
    else if (!card) continue;
    else if (name === 'END') {
      rows.push([card.n[1] ?? '', card.n[0] ?? '', card.fn, card.tel[0] ?? '', card.tel.slice(1).join('; '),
        card.email.join('; '), card.org, card.note]);
      card = null;
    } else if (name === 'N') card.n = splitEscaped(value, ';');
    else if (name === 'FN') card.fn = unescape(value);
    else if (name === 'TEL') card.tel.push(unescape(value));
    else if (name === 'EMAIL') card.email.push(unescape(value));
    else if (name === 'ORG') card.org = splitEscaped(value, ';').join(', ');
    else if (name === 'NOTE') card.note = unescape(value);
  }
  return rows;
}


function writeCards(rows, path) {
  const out = [];
  for (const row of rows) {
    const cell = (key) => String(row[COLUMNS[key]] ?? '').trim();
    const [first, last, phone, work, email, org, note] =
      ['first', 'last', 'phone', 'work', 'email', 'org', 'note'].map(cell);
    if (!(first || last || phone || email)) continue;
    let card = 'BEGIN:VCARD\r\nVERSION:3.0\r\n';
    card += fold(`N:${escape(last)};${escape(first)};;;`);
    card += fold(`FN:${escape(`${first} ${last}`.trim())}`);
    if (phone) card += fold(`TEL;TYPE=CELL:${phone}`);
    if (work) card += fold(`TEL;TYPE=WORK:${work}`);
    if (email) card += fold(`EMAIL;TYPE=INTERNET:${email}`);
    if (org) card += fold(`ORG:${escape(org)}`);
    if (note) card += fold(`NOTE:${escape(note)}`);
    out.push(card + 'END:VCARD\r\n\r\n');
  }
  fs.writeFileSync(path, out.join(''));
}

const stages = {
  async 'xlsx-write'(src, dst) {
    const XLSX = await xlsx();
    const rows = readCards(fs.readFileSync(src, 'utf8'));
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([HEADER, ...rows]), 'Contacts');
    XLSX.writeFile(book, dst, { compression: true });
  },
  async 'papaparse-write'(src, dst) {
    const Papa = await papaparse();
    const rows = readCards(fs.readFileSync(src, 'utf8'));
    fs.writeFileSync(dst, Papa.unparse([HEADER, ...rows]));
  },
  async 'papaparse-vcard'(src, dst) {
    const Papa = await papaparse();
    const text = new TextDecoder(src.includes('1251') ? 'windows-1251' : 'utf-8').decode(fs.readFileSync(src));
    const parsed = Papa.parse(text, { delimiter: src.includes('1251') ? ';' : ',', skipEmptyLines: true });
    writeCards(parsed.data.slice(1), dst);
  },
  async 'xlsx-read-vcard'(src, dst) {
    const XLSX = await xlsx();
    const book = XLSX.read(fs.readFileSync(src), { type: 'buffer', dense: true });
    const rows = XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, raw: false, defval: '' });
    writeCards(rows.slice(1), dst);
  },
};

const [stage, src, dst] = process.argv.slice(2);
if (!stages[stage] || !src || !dst) {
  console.error(`usage: node baselines.mjs {${Object.keys(stages).join(',')}} IN OUT`);
  process.exit(2);
}
await stages[stage](src, dst);
