import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { ru, type Catalogue } from "../src/i18n/ru";
import { SITE_HOST } from "../src/lib/site";

const keysOf = (catalogue: Catalogue) =>
  Object.entries(catalogue).flatMap(([section, texts]) => Object.keys(texts).map((key) => section + "." + key));

describe("catalogues", () => {
  it("have exactly the same 99 keys in the same 12 sections", () => {
    expect(keysOf(en)).toEqual(keysOf(ru));
    expect(Object.keys(ru)).toEqual([
      "app", "common", "select", "preview", "mapping", "fields",
      "check", "done", "warnings", "duplicates", "dialog", "errors",
    ]);
    expect(keysOf(ru)).toHaveLength(99);
  });

  it.each([
    ["ru", ru],
    ["en", en],
  ])("%s holds only plain, non-empty texts", (_code, catalogue) => {
    for (const key of keysOf(catalogue)) {
      const [section, name] = key.split(".") as [string, string];
      const text = catalogue[section]![name];
      expect(typeof text, key).toBe("string");
      expect(text!.trim(), key).not.toBe("");
      expect(text, key).not.toMatch(/[<>{}]/);
    }
  });

  it("know every command error code, the extension check and the unknown failure", () => {
    expect(Object.keys(ru.errors).sort()).toEqual(
      [
        "io", "csv", "excel_read", "excel_write", "too_many_rows", "too_many_contacts",
        "vcf_line_too_long", "unsupported_format", "empty_result", "invalid_input",
        "extension", "unknown",
      ].sort(),
    );
  });

  it("name the site by its host, taken from the build setting", () => {
    expect(SITE_HOST).toBe("lumaro.example.org");
    expect(ru.app!.project).toBe("Открыть lumaro.example.org в браузере");
    expect(en.app!.project).toBe("Open lumaro.example.org in your browser");
    expect(ru.app!.browser_error).toBe("Не удалось открыть браузер. Адрес сайта lumaro.example.org");
    expect(en.app!.browser_error).toBe("Could not open the browser. Visit lumaro.example.org");
  });
});

// Every text exactly as the user reads it, key by key in the order the catalogues define them.
const HOST = "lumaro.example.org";
const TEXTS: [key: string, ru: string, en: string][] = [
    ["app.project", "Открыть " + HOST + " в браузере", "Open " + HOST + " in your browser"],
    ["app.version", "Версия", "Version"],
    ["app.offline", "Контакты остаются на вашем устройстве", "Your contacts stay on this device"],
    ["app.browser_error", "Не удалось открыть браузер. Адрес сайта " + HOST, "Could not open the browser. Visit " + HOST],
    ["app.title", "Lumaro — конвертер контактов", "Lumaro — Contacts Converter"],
    ["common.back", "Назад", "Back"],
    ["common.next", "Далее", "Next"],
    ["common.loading", "Обработка…", "Processing…"],
    ["common.error_title", "Ошибка", "Error"],
    ["common.close", "Закрыть", "Close"],
    ["select.formats", "Из Excel или CSV в VCF и обратно", "Convert between VCF, Excel and CSV"],
    ["select.file_hint", "Поддерживаются VCF, XLSX, XLS и CSV", "Supports VCF, XLSX, XLS and CSV"],
    ["select.sample", "Нет готовой таблицы?", "Need a sample spreadsheet?"],
    ["select.title", "Конвертер контактов", "Contact converter"],
    ["select.drop_hint", "Перетащите файл сюда", "Drop your file here"],
    ["select.pick_file", "Выбрать файл", "Choose file"],
    ["select.template", "Сохранить шаблон Excel", "Save Excel template"],
    ["select.template_saved", "Шаблон сохранён:", "Template saved:"],
    ["select.bad_type", "Неподдерживаемый тип файла. Поддерживаются: .vcf, .csv, .xlsx, .xls", "Unsupported file type. Supported: .vcf, .csv, .xlsx, .xls"],
    ["preview.header", "В первой строке заголовки", "First row contains headers"],
    ["preview.sheet", "Лист", "Sheet"],
    ["preview.output", "Сохранить как", "Save as"],
    ["preview.title", "Предпросмотр", "Preview"],
    ["preview.direction_to_vcf", "Таблица → VCF", "Spreadsheet → VCF"],
    ["preview.direction_to_xlsx", "VCF → Excel", "VCF → Excel"],
    ["preview.total_contacts", "Всего контактов:", "Total contacts:"],
    ["preview.total_rows", "Всего строк данных:", "Total data rows:"],
    ["preview.size_advisory", "Файл больше рекомендуемого размера — обработка может занять больше времени", "The file is larger than recommended — processing may take longer"],
    ["preview.table", "Первые строки файла", "First rows of the file"],
    ["preview.encoding", "Кодировка текста", "Text encoding"],
    ["preview.encoding_hint", "Если буквы выглядят неправильно, выберите другую кодировку", "If the letters look wrong, choose another encoding"],
    ["mapping.title", "Соответствие колонок", "Column mapping"],
    ["mapping.column", "Колонка", "Column"],
    ["mapping.sample", "Пример значения", "Sample value"],
    ["mapping.target", "Поле контакта", "Contact field"],
    ["mapping.not_used", "Не использовать", "Do not use"],
    ["mapping.restore", "Вернуть предложенное", "Back to suggested"],
    ["mapping.clear", "Сбросить всё", "Clear all"],
    ["mapping.empty_columns", "Пустых колонок:", "Empty columns:"],
    ["mapping.field_for", "Поле для столбца", "Field for column"],
    ["fields.extension", "Добавочный номер", "Extension"],
    ["fields.first_name", "Имя", "First name"],
    ["fields.last_name", "Фамилия", "Last name"],
    ["fields.full_name", "Полное имя", "Full name"],
    ["fields.phone", "Телефон", "Phone"],
    ["fields.email", "Email", "Email"],
    ["fields.organization", "Организация", "Organization"],
    ["fields.note", "Заметка", "Note"],
    ["fields.middle_name", "Отчество", "Middle name"],
    ["fields.title", "Должность", "Job title"],
    ["fields.address", "Адрес", "Address"],
    ["fields.birthday", "День рождения", "Birthday"],
    ["fields.website", "Сайт", "Website"],
    ["check.shared", "Общие телефоны и адреса сохранятся у каждого контакта", "Shared phone numbers and emails are kept for each contact"],
    ["check.found", "Контактов для сохранения", "Contacts to save"],
    ["check.title", "Проверка", "Check"],
    ["check.warnings_title", "Предупреждения", "Warnings"],
    ["check.no_warnings", "Замечаний нет", "No issues found"],
    ["check.duplicates_title", "Возможные дубликаты", "Possible duplicates"],
    ["check.no_duplicates", "Дубликаты не найдены", "No duplicates found"],
    ["check.exclude_duplicates", "Исключить только точные повторы строк", "Skip only identical rows"],
    ["check.rows_label", "строки:", "rows:"],
    ["check.total_groups", "Всего групп:", "Total groups:"],
    ["check.more_groups", "показаны первые 20", "showing the first 20"],
    ["check.save", "Сохранить результат", "Save result"],
    ["check.row", "строка", "row"],
    ["done.title", "Готово", "Done"],
    ["done.saved_to", "Файл сохранён:", "File saved:"],
    ["done.contacts_saved", "Контактов:", "Contacts:"],
    ["done.again", "Конвертировать ещё один файл", "Convert another file"],
    ["done.show_file", "Показать в папке", "Show in folder"],
    ["done.show_failed", "Не удалось открыть файловый менеджер", "Could not open the file manager"],
    ["warnings.no_channel_mapping", "Не выбраны колонки с телефоном или email", "No phone or email column selected"],
    ["warnings.no_name_mapping", "Не выбрана колонка с именем", "No name column selected"],
    ["warnings.missing_channel", "Строки без телефона и email", "Rows without a phone and email"],
    ["warnings.missing_name", "Строки без имени", "Rows without a name"],
    ["warnings.invalid_email", "Некорректный email", "Invalid email"],
    ["warnings.suspicious_phone", "Подозрительный телефон", "Suspicious phone number"],
    ["warnings.invalid_birthday", "Не удалось прочитать дату рождения", "Birthday could not be read"],
    ["warnings.empty_after_mapping", "Пропущены пустые строки", "Empty rows skipped"],
    ["duplicates.phone", "Совпадает телефон", "Same phone"],
    ["duplicates.email", "Совпадает email", "Same email"],
    ["duplicates.name_phone", "Совпадают имя и телефон", "Same name and phone"],
    ["duplicates.name_email", "Совпадают имя и email", "Same name and email"],
    ["dialog.filter_contacts", "Файлы контактов", "Contact files"],
    ["dialog.filter_vcf", "vCard", "vCard"],
    ["dialog.filter_xlsx", "Книга Excel", "Excel workbook"],
    ["errors.extension", "Выберите расширение файла, соответствующее выбранному формату", "Choose a file extension matching the selected format"],
    ["errors.io", "Не удалось прочитать или записать файл", "Could not read or write the file"],
    ["errors.csv", "Ошибка чтения CSV", "Failed to read the CSV file"],
    ["errors.excel_read", "Ошибка чтения файла Excel", "Failed to read the Excel file"],
    ["errors.excel_write", "Ошибка записи файла Excel", "Failed to write the Excel file"],
    ["errors.too_many_rows", "В файле слишком много строк", "The file has too many rows"],
    ["errors.too_many_contacts", "Слишком много контактов", "Too many contacts"],
    ["errors.vcf_line_too_long", "Слишком длинная строка в VCF-файле", "A line in the VCF file is too long"],
    ["errors.unsupported_format", "Неподдерживаемый формат файла", "Unsupported file format"],
    ["errors.empty_result", "Не найдено ни одного контакта", "No contacts found"],
    ["errors.invalid_input", "Некорректные данные", "Invalid input data"],
    ["errors.unknown", "Неизвестная ошибка", "Unknown error"],
];

describe("catalogue texts", () => {
  it("are defined in this order", () => {
    expect(keysOf(ru)).toEqual(TEXTS.map(([key]) => key));
  });

  it.each(TEXTS)("%s", (key, ruText, enText) => {
    const [section, name] = key.split(".") as [string, string];
    expect(ru[section]?.[name]).toBe(ruText);
    expect(en[section]?.[name]).toBe(enText);
  });
});
