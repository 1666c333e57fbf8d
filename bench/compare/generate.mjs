// Writes the inputs of the side-by-side benchmark into DIR, the same bytes on every run:
//   contacts.vcf         10,000 vCard 3.0 cards (folded lines, escapes, second phones)
//   contacts-1251.csv    10,000 rows, windows-1251, ";" (a Russian spreadsheet's CSV export)
//   contacts-utf8.csv    the same 10,000 rows in UTF-8 with ","
//   sheet.xls, sheet.xlsb, sheet.ods   the first 5,000 rows, written by the xlsx package
//   sheet-rows.json      those 5,000 rows, for make_xlsx.py to write sheet.xlsx with xlsxwriter
// Usage: node generate.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import XLSX from 'xlsx';
import { escape, fold } from './vcard_text.mjs';

const CONTACTS = 10000;
const SHEET_ROWS = 5000;
const SEED = 20261222;

// mulberry32: small, fast and the same in every Node version.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Only ASCII and Cyrillic, so every row has a windows-1251 form.
const FIRST = ['Иван', 'Анна', 'Ольга', 'Пётр', 'Мария', 'Сергей', 'Елена', 'Дмитрий',
  'John', 'Mary', 'Peter', 'Laura', 'Carlos', 'Hans', 'Sophie', 'Юлия'];
const LAST = ['Петров', 'Иванова', 'Сидоров', 'Кузнецова', 'Смирнов', 'Волкова', 'Соколов', 'Лебедева',
  'Smith', 'Brown', 'Miller', 'Garcia', 'Schmidt', 'Wilson', 'Taylor', 'Фёдоров'];
const ORGS = ['ООО "Ромашка"', 'Acme, Inc.', 'АО Северсталь', 'Globex; Research', 'ИП Котов',
  'Initech', 'Школа № 57', 'Umbrella Corp.'];
const NOTES = ['встреча на выставке; перезвонить в понедельник',
  'met at the fair, follow up next week',
  'Давний клиент. Предпочитает звонки после 18:00, по пятницам не беспокоить; ' +
    'копию договора отправить почтой',
  'multi-line\nsecond line of the note'];

function makeRows() {
  const random = generator(SEED);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const digits = (n) => String(Math.floor(random() * 10 ** n)).padStart(n, '0');
  const rows = [];
  for (let i = 0; i < CONTACTS; i++) {
    const phone = `+7 9${digits(2)} ${digits(3)}-${digits(2)}-${digits(2)}`;
    const work = i % 5 === 0 ? `+7 495 ${digits(3)}-${digits(2)}-${digits(2)}` : '';
    rows.push({
      first: pick(FIRST),
      last: pick(LAST),
      phone,
      work,
      email: `user${i}.${digits(4)}@example.com`,
      org: random() < 0.4 ? pick(ORGS) : '',
      note: random() < 0.15 ? pick(NOTES) : '',
    });
  }
  return rows;
}

const HEADER = ['Имя', 'Фамилия', 'Телефон', 'Рабочий телефон', 'Email', 'Организация', 'Заметка'];
const cells = (r) => [r.first, r.last, r.phone, r.work, r.email, r.org, r.note];


function vcard(r) {
  let card = 'BEGIN:VCARD\r\nVERSION:3.0\r\n';
  card += fold(`N:${escape(r.last)};${escape(r.first)};;;`);
  card += fold(`FN:${escape(`${r.first} ${r.last}`)}`);
  card += fold(`TEL;TYPE=CELL:${r.phone}`);
  if (r.work) card += fold(`TEL;TYPE=WORK,VOICE:${r.work}`);
  card += fold(`EMAIL;TYPE=INTERNET:${r.email}`);
  if (r.org) card += fold(`ORG:${escape(r.org)}`);
  if (r.note) card += fold(`NOTE:${escape(r.note)}`);
  return card + 'END:VCARD\r\n\r\n';
}

function csvLine(values, delimiter) {
  return values.map((v) => (/["\n\r]/.test(v) || v.includes(delimiter) ? `"${v.replace(/"/g, '""')}"` : v))
    .join(delimiter) + '\r\n';
}

// windows-1251 for ASCII and the Cyrillic letters the names use.
function windows1251(text) {
  const out = Buffer.alloc(text.length);
  let n = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 0x80) out[n++] = c;
    else if (c >= 0x410 && c <= 0x44f) out[n++] = c - 0x410 + 0xc0;
    else if (c === 0x401) out[n++] = 0xa8;
    else if (c === 0x451) out[n++] = 0xb8;
    else if (c === 0x2116) out[n++] = 0xb9;
    else throw new Error(`no windows-1251 form for U+${c.toString(16)}`);
  }
  return out.subarray(0, n);
}

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node generate.mjs DIR');
  process.exit(2);
}
fs.mkdirSync(dir, { recursive: true });
const rows = makeRows();
const write = (name, data) => fs.writeFileSync(path.join(dir, name), data);

write('contacts.vcf', rows.map(vcard).join(''));
const semicolons = [HEADER, ...rows.map(cells)].map((v) => csvLine(v, ';')).join('');
write('contacts-1251.csv', windows1251(semicolons));
write('contacts-utf8.csv', [HEADER, ...rows.map(cells)].map((v) => csvLine(v, ',')).join(''));

const sheetRows = [HEADER, ...rows.slice(0, SHEET_ROWS).map(cells)];
write('sheet-rows.json', JSON.stringify(sheetRows));
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(sheetRows), 'Контакты');
for (const type of ['xls', 'xlsb', 'ods']) {
  // A fixed modification time keeps the bytes the same from run to run.
  write(`sheet.${type}`, XLSX.write(book, { type: 'buffer', bookType: type, compression: true,
    Props: { CreatedDate: new Date(Date.UTC(2026, 0, 1)), ModifiedDate: new Date(Date.UTC(2026, 0, 1)) } }));
}
