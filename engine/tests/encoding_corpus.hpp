// encoding_corpus: labelled contact-like CSV texts in each legacy encoding, generated from word
// lists of each language, for measuring the encoding detector.
#pragma once
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::corpus {

/// Words of one language: a header line, then the pools of a row's cells.
struct Language {
  // The views in this struct do not own their text, so they must point to something that lives as
  // long as the Language, as string literals do.
  std::string_view name;
  // Written by generate as a line of its own for about half of the samples. contact_line does not
  // read it, so its cells are text for the detector and need not match the columns of the rows.
  std::vector<std::string_view> header;  // cell names of the first line
  // Each pool must hold at least one word, because contact_line draws from it without checking. A
  // word listed twice is drawn twice as often.
  std::vector<std::string_view> given;
  std::vector<std::string_view> family;
  std::vector<std::string_view> places;  // cities
  std::vector<std::string_view> streets;
  std::vector<std::string_view> notes;  // companies, positions, remarks
  // Two random digits follow directly, then a space and seven more: "+7 9" can become "+7 912
  // 345-67-89".
  std::string_view phone_prefix;
  std::string_view mail_domain;
};

// Returns one object built on the first call and kept to the end of the program, as the other
// language functions do. The encodings table stores its address, so returning a copy would leave
// that pointer dangling.
inline const Language& russian() {
  // These words are written in windows-1251 and KOI8-R as well as UTF-16, so each character must
  // exist in all of them. A № or « would pass in windows-1251 but make the KOI8-R encoder throw.
  static const Language l{
      "Russian",
      {"Фамилия", "Имя", "Отчество", "Телефон", "Электронная почта", "Город", "Адрес",
       "Организация", "Заметки"},
      {"Александр", "Сергей",  "Дмитрий", "Андрей",  "Алексей", "Максим",   "Евгений", "Иван",
       "Михаил",    "Николай", "Юрий",    "Олег",    "Пётр",    "Фёдор",    "Анна",    "Мария",
       "Елена",     "Ольга",   "Наталья", "Татьяна", "Ирина",   "Светлана", "Юлия",    "Екатерина",
       "Людмила",   "Галина",  "Ксения",  "Дарья",   "Софья",   "Валентина"},
      {"Иванов",    "Смирнов",   "Кузнецов", "Попов",   "Васильев", "Петров",
       "Соколов",   "Михайлов",  "Новиков",  "Фёдоров", "Морозов",  "Волков",
       "Алексеева", "Лебедева",  "Семёнова", "Егорова", "Павлова",  "Козлова",
       "Степанова", "Николаева", "Орлов",    "Жуков",   "Щербаков", "Шестаков",
       "Чернышёва", "Юдина",     "Цветкова", "Хохлов",  "Эрдман",   "Белоусова"},
      {"Москва",    "Санкт-Петербург", "Новосибирск", "Екатеринбург",
       "Казань",    "Нижний Новгород", "Челябинск",   "Самара",
       "Омск",      "Ростов-на-Дону",  "Уфа",         "Красноярск",
       "Воронеж",   "Пермь",           "Волгоград",   "Тюмень",
       "Ярославль", "Иркутск",         "Хабаровск",   "Владивосток"},
      {"ул. Ленина", "ул. Садовая", "пр. Мира", "ул. Гагарина", "ул. Советская", "ул. Пушкина",
       "Невский пр.", "ул. Школьная", "ул. Лесная", "ул. Заречная", "пер. Зелёный",
       "ул. Молодёжная", "наб. Фонтанки", "ш. Энтузиастов", "ул. Чехова"},
      {"ООО Ромашка", "главный бухгалтер", "менеджер по продажам", "звонить после обеда",
       "день рождения в июне", "коллега по работе", "сосед по даче", "врач-стоматолог",
       "АО Северсталь", "инженер-конструктор", "директор", "не звонить в выходные",
       "учитель физики", "юрист", "водитель", "бригадир", "парикмахер", "друг семьи"},
      "+7 9",
      "mail.ru"};
  return l;
}

// Words with and without umlauts are mixed, so a short sample may hold few bytes above ASCII.
// Jürgen is in the given names twice and has 2 chances in 28.
inline const Language& german() {
  static const Language l{
      "German",
      {"Vorname", "Nachname", "Telefon geschäftlich", "Mobiltelefon", "E-Mail-Adresse",
       "Straße geschäftlich", "Ort geschäftlich", "Firma", "Notizen"},
      {"Jürgen", "Günter",     "Jörg",   "Björn",   "Käthe",  "Ute",    "Sören",
       "Uwe",    "Hans",       "Klaus",  "Michael", "Stefan", "Thomas", "Andreas",
       "Sabine", "Monika",     "Ursula", "Gisela",  "Jörn",   "Bärbel", "Renate",
       "Dörte",  "Maximilian", "Lukas",  "Lea",     "Hannah", "Jürgen", "Frieda"},
      {"Müller",   "Schmidt",  "Schneider", "Fischer", "Weiß",   "Schäfer",    "Köhler",
       "Hoffmann", "Schröder", "Krüger",    "Böhm",    "Jäger",  "Größer",     "Günther",
       "Lößl",     "Weber",    "Wagner",    "Becker",  "Schulz", "Zimmermann", "Braun",
       "Krämer",   "Möller",   "Dürr",      "Fuß",     "Süß",    "Hölzl",      "Bäcker"},
      {"München", "Köln",      "Düsseldorf",        "Nürnberg",  "Saarbrücken",
       "Lübeck",  "Göttingen", "Würzburg",          "Tübingen",  "Osnabrück",
       "Berlin",  "Hamburg",   "Frankfurt am Main", "Stuttgart", "Zürich",
       "Graz",    "Linz",      "Mühlheim",          "Fürth",     "Bückeburg"},
      {"Hauptstraße", "Schloßallee", "Bahnhofstraße", "Gartenstraße", "Kirchplatz", "Mühlenweg",
       "Lindenstraße", "Am Bürgerpark", "Königsallee", "Goethestraße", "Schillerstraße",
       "Friedrichstraße", "Brückenstraße", "Rosenstraße", "Marktplatz"},
      {"Geschäftsführer", "Bürokauffrau", "Müller & Söhne GmbH", "Zahnärztin", "Steuerberater",
       "bitte nur vormittags anrufen", "Nachbar", "Schwägerin", "Geburtstag im März",
       "Kundendienst", "Bäckerei Böhm", "Rechtsanwältin", "Hausärztin", "Tischlerei Jäger",
       "Vertrieb Süd", "Ansprechpartner für Rückfragen", "Fahrlehrer", "Kollegin"},
      "+49 ",
      "web.de"};
  return l;
}

// Written in windows-1252 alone, so that code page sets which characters a new word may use.
inline const Language& spanish() {
  static const Language l{
      "Spanish",
      {"Nombre", "Apellidos", "Teléfono", "Móvil", "Correo electrónico", "Dirección", "Ciudad",
       "Compañía", "Notas"},
      {"José",  "María", "Jesús",  "Ángel",   "Raúl",    "Sofía",     "Lucía", "Martín",  "Begoña",
       "Íñigo", "Inés",  "Ramón",  "Andrés",  "Álvaro",  "Adrián",    "Iván",  "Rocío",   "Mónica",
       "Nuria", "Pilar", "Carmen", "Dolores", "Joaquín", "Sebastián", "Tomás", "Verónica"},
      {"García",    "Fernández", "González", "Rodríguez", "López", "Martínez",  "Sánchez",
       "Pérez",     "Gómez",     "Muñoz",    "Jiménez",   "Díaz",  "Hernández", "Álvarez",
       "Ibáñez",    "Núñez",     "Peña",     "Castaño",   "Ruiz",  "Moreno",    "Ortiz",
       "Gutiérrez", "Domínguez", "Vázquez",  "Ramírez"},
      {"Madrid",   "Barcelona", "Sevilla",  "Málaga",   "Córdoba",       "Cádiz",
       "León",     "Logroño",   "A Coruña", "Valencia", "Zaragoza",      "Bilbao",
       "Ávila",    "Cáceres",   "Almería",  "Jaén",     "San Sebastián", "Alcalá de Henares",
       "Móstoles", "Gijón"},
      {"Calle Mayor", "Avenida de la Constitución", "Plaza de España", "Calle del Olivo",
       "Paseo de la Castellana", "Calle Núñez de Balboa", "Calle de Alcalá", "Ronda de Toledo",
       "Camino Real", "Calle San Martín", "Avenida de Andalucía", "Travesía del Peñón"},
      {"Director de ventas", "Técnico de mantenimiento", "Panadería Muñoz", "Abogada",
       "llamar por la mañana", "compañero de trabajo", "Fontanería Pérez", "cumpleaños en junio",
       "Médico de cabecera", "Asesoría fiscal", "vecina del tercero", "Ingeniería Castaño S.L.",
       "Peluquería", "Jefe de almacén", "cuñado", "Profesora de inglés"},
      "+34 6",
      "correo.es"};
  return l;
}

// Shares windows-1252 with German and Spanish, and generate takes the three in turn. Accents
// differ much between them, so the measured share for that code page covers more than one set of
// letters.
inline const Language& french() {
  static const Language l{
      "French",
      {"Prénom", "Nom", "Téléphone", "Portable", "Adresse électronique", "Rue", "Ville", "Société",
       "Remarques"},
      {"François", "Hélène",  "Jérôme", "Cécile",   "Loïc",    "Noël",     "Gaël",
       "Benoît",   "Céline",  "Agnès",  "Léa",      "Chloé",   "Zoé",      "André",
       "René",     "Thérèse", "Joël",   "Frédéric", "Aurélie", "Stéphane", "Mégane",
       "Jean",     "Pierre",  "Michel", "Émilie",   "Anaïs"},
      {"Lefèvre",   "Dubois",  "Bérénger", "Lefèbvre", "Thibault", "Mézières",
       "Garçon",    "Gérard",  "Lemaître", "Boucher",  "Rousseau", "Fontaine",
       "Chevalier", "Mercier", "Brûlé",    "Château",  "Crémieux", "Fèvre",
       "Hébert",    "Lacroix", "Leclère",  "Moreau",   "Bélanger", "Périer"},
      {"Paris",  "Orléans",     "Besançon", "Nîmes",     "Angoulême", "Saint-Étienne", "Montréal",
       "Québec", "Genève",      "Lyon",     "Marseille", "Nantes",    "Béziers",       "Sète",
       "Évreux", "Châteauroux", "Fréjus",   "Mâcon",     "Chambéry",  "Valenciennes"},
      {"rue de la Paix", "boulevard Saint-Germain", "avenue des Champs-Élysées", "rue Léon Blum",
       "place de la Mairie", "chemin des Écoliers", "rue du Château", "allée des Tilleuls",
       "quai de la Tournelle", "impasse des Forgerons", "rue Émile Zola", "cours Mirabeau"},
      {"Directeur général", "Boulangerie Lefèvre", "Pharmacienne", "à rappeler après midi",
       "collègue de bureau", "Garage Mézières", "anniversaire en août", "Expert-comptable",
       "Médecin généraliste", "voisine du cinquième", "Ingénieur d'études", "Crèche les Lutins",
       "Secrétaire médicale", "Plombier", "beau-frère", "Professeur de français"},
      "+33 6",
      "orange.fr"};
  return l;
}

// Written in both windows-1250 and ISO-8859-2, which agree on ł, ę, ó and ż but not on ą, ś and ź:
// ą is B9 in the first and B1 in the second. Łukasz therefore gives the same bytes in both, while
// Woźniak tells them apart. Removing the words with those letters would leave the detector nothing
// to choose by.
inline const Language& polish() {
  static const Language l{
      "Polish",
      {"Imię", "Nazwisko", "Telefon komórkowy", "Telefon służbowy", "Adres e-mail", "Ulica",
       "Miejscowość", "Firma", "Uwagi"},
      {"Łukasz",    "Paweł",    "Michał",    "Bartłomiej", "Wojciech",  "Grzegorz",   "Małgorzata",
       "Małgosia",  "Jolanta",  "Bożena",    "Elżbieta",   "Ewa",       "Agnieszka",  "Anna",
       "Katarzyna", "Zdzisław", "Józef",     "Jędrzej",    "Kazimierz", "Przemysław", "Zuzanna",
       "Łucja",     "Jarosław", "Stanisław", "Sławomir",   "Żaneta"},
      {"Nowak",       "Kowalski",  "Wiśniewski",    "Wójcik",      "Kowalczyk", "Kamiński",
       "Lewandowski", "Zieliński", "Szymański",     "Woźniak",     "Dąbrowski", "Kozłowski",
       "Jankowska",   "Mazur",     "Wojciechowska", "Kwiatkowski", "Krawczyk",  "Piotrowski",
       "Grabowska",   "Pawłowski", "Michalska",     "Król",        "Wieczorek", "Jabłoński",
       "Żak",         "Sikora",    "Błaszczyk",     "Ślusarz"},
      {"Warszawa",    "Kraków",    "Łódź",          "Wrocław",     "Poznań",   "Gdańsk",
       "Szczecin",    "Bydgoszcz", "Lublin",        "Białystok",   "Katowice", "Gdynia",
       "Częstochowa", "Radom",     "Toruń",         "Kielce",      "Rzeszów",  "Gliwice",
       "Zabrze",      "Olsztyn",   "Bielsko-Biała", "Zielona Góra"},
      {"ul. Marszałkowska", "ul. Piękna", "al. Jerozolimskie", "ul. Długa", "ul. Świętokrzyska",
       "ul. Źródlana", "ul. Łąkowa", "ul. Słoneczna", "ul. Żeromskiego", "ul. Kościuszki",
       "ul. Mickiewicza", "pl. Grunwaldzki", "ul. Ogrodowa", "ul. Wąska", "ul. Jaśminowa"},
      {"kierownik działu", "księgowa", "Przedsiębiorstwo Usługowe", "dzwonić po południu",
       "kolega z pracy", "sąsiadka", "urodziny w październiku", "lekarz rodzinny",
       "Hurtownia Świętek", "właściciel sklepu", "ślusarz", "Zakład Pogrzebowy",
       "nauczycielka języka polskiego", "spółka z o.o.", "szwagier", "mechanik samochodowy"},
      "+48 ",
      "wp.pl"};
  return l;
}

// Here š, ž and ť separate windows-1250 from ISO-8859-2: š is 9A in one and B9 in the other.
// Dvořák has the same bytes in both, Růžička does not.
inline const Language& czech() {
  static const Language l{
      "Czech",
      {"Jméno", "Příjmení", "Telefon", "Mobil", "E-mailová adresa", "Ulice", "Město", "Firma",
       "Poznámka"},
      {"Jiří",     "Jan",    "Petr",   "Josef",  "Pavel",    "Tomáš", "Martin",
       "Jaroslav", "Miloš",  "Zdeněk", "Václav", "Luboš",    "Marie", "Jana",
       "Eva",      "Hana",   "Věra",   "Lenka",  "Kateřina", "Lucie", "Alena",
       "Božena",   "Dagmar", "Šárka",  "Radka",  "Tereza",   "Jitka", "Růžena"},
      {"Novák",       "Svoboda", "Novotný", "Dvořák",  "Černý",    "Procházka",
       "Kučera",      "Veselý",  "Horák",   "Němec",   "Pokorný",  "Marek",
       "Pospíšilová", "Hájek",   "Jelínek", "Růžička", "Beneš",    "Fiala",
       "Sedláček",    "Doležal", "Zeman",   "Kolář",   "Navrátil", "Čermák",
       "Šťastná",     "Vaněk",   "Kříž",    "Bartoš",  "Vlček",    "Kovářová"},
      {"Praha",
       "Brno",
       "Ostrava",
       "Plzeň",
       "Liberec",
       "Olomouc",
       "České Budějovice",
       "Hradec Králové",
       "Ústí nad Labem",
       "Pardubice",
       "Zlín",
       "Havířov",
       "Kladno",
       "Most",
       "Opava",
       "Frýdek-Místek",
       "Karviná",
       "Jihlava",
       "Teplice",
       "Děčín",
       "Třebíč"},
      {"Náměstí Míru", "Václavské náměstí", "Husova", "Žižkova", "Nádražní", "Školní", "Masarykova",
       "Komenského", "Palackého", "Tyršova", "Dlouhá", "U Potoka", "Květná", "Lidická", "Smetanova",
       "Českobratrská"},
      {"ředitel", "účetní", "Stavební firma Dvořák", "volat odpoledne", "kolega z práce",
       "sousedka", "narozeniny v květnu", "praktický lékař", "Pekařství Růžička", "zámečník",
       "Autoservis Černý", "učitelka", "právník", "řidič", "švagr", "prodavačka"},
      "+420 ",
      "seznam.cz"};
  return l;
}

// In Shift_JIS the second byte of a character can be an ASCII value: ー in メール is 81 5B, and 5B
// alone is a square bracket. Second bytes start at 40, so they cannot be mistaken for a comma,
// semicolon, tab or quote.
inline const Language& japanese() {
  static const Language l{
      "Japanese",
      {"姓", "名", "フリガナ", "電話番号", "携帯電話", "メールアドレス", "住所", "会社名", "メモ"},
      {"太郎", "花子",   "一郎",   "健太",   "翔太",   "大輔", "直樹", "美咲",
       "陽子", "由美",   "さくら", "ひろし", "まゆみ", "裕子", "恵子", "和也",
       "拓也", "真由美", "愛",     "誠",     "浩二",   "明美"},
      {"佐藤", "鈴木", "高橋",   "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤",
       "吉田", "山田", "佐々木", "山口", "松本", "井上", "木村", "林",   "斎藤", "清水",
       "山崎", "森",   "池田",   "橋本", "阿部", "石川", "前田", "藤田"},
      {"東京都新宿区", "大阪府大阪市北区", "神奈川県横浜市", "愛知県名古屋市", "北海道札幌市",
       "福岡県福岡市博多区", "京都府京都市左京区", "兵庫県神戸市", "埼玉県さいたま市",
       "千葉県千葉市", "広島県広島市", "宮城県仙台市", "静岡県浜松市", "沖縄県那覇市"},
      {"西新宿二丁目", "梅田一丁目", "本町三丁目", "栄四丁目", "北一条西", "天神二丁目",
       "銀座五丁目", "中央区日本橋", "駅前通り", "桜町", "緑が丘", "南青山", "港町"},
      {"株式会社山田商事", "営業部長", "経理担当", "午後に電話すること", "大学の同級生",
       "有限会社鈴木工務店", "歯科医院", "お隣さん", "誕生日は五月", "総務課", "取引先",
       "東京海上株式会社", "システム開発部", "カスタマーサポート", "ピアノの先生", "ラーメン屋"},
      "090-",
      "example.jp"};
  return l;
}

// Kept apart from the traditional list because each goes to its own converter. A simplified form
// such as 张 has no Big5 code, so moving it there would make the encoder throw.
inline const Language& chinese_simplified() {
  static const Language l{
      "Chinese (simplified)",
      {"姓名", "手机", "电话", "电子邮件", "地址", "城市", "公司", "职务", "备注"},
      {"伟", "芳", "娜", "秀英", "敏", "静",   "丽", "强", "磊", "军",   "洋",   "勇",  "艳",
       "杰", "娟", "涛", "明",   "超", "秀兰", "霞", "平", "刚", "桂英", "建华", "晓东"},
      {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡",
       "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹"},
      {"北京市", "上海市", "广州市", "深圳市", "天津市", "重庆市", "成都市", "杭州市", "武汉市",
       "西安市", "南京市", "长沙市", "沈阳市", "青岛市", "郑州市", "大连市", "厦门市", "苏州市"},
      {"朝阳区建国路", "海淀区中关村大街", "浦东新区世纪大道", "天河区体育西路", "南山区科技园",
       "和平区南京路", "锦江区春熙路", "西湖区文三路", "江汉区解放大道", "雁塔区长安南路",
       "鼓楼区中山北路", "人民路", "解放路", "东风路"},
      {"北京科技有限公司", "销售经理", "财务部", "下午打电话", "大学同学", "技术总监",
       "上海贸易有限公司", "客户", "邻居", "生日在六月", "人力资源部", "深圳电子厂", "律师", "医生",
       "老师", "朋友介绍"},
      "+86 13",
      "163.com"};
  return l;
}

// Written in Big5 alone. The names are mostly two characters long, so a row carries few
// double-byte characters among its digits and Latin letters.
inline const Language& chinese_traditional() {
  static const Language l{
      "Chinese (traditional)",
      {"姓名", "手機", "電話", "電子郵件", "地址", "城市", "公司", "職稱", "備註"},
      {"志明", "春嬌", "淑芬", "美玲", "雅婷", "怡君", "俊傑", "家豪", "建宏", "宗翰",
       "冠宇", "欣怡", "佩君", "國華", "麗華", "文雄", "秀蘭", "嘉慧", "偉倫", "詩涵"},
      {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊", "許", "鄭", "謝", "郭", "洪",
       "曾", "邱", "廖", "賴", "徐", "周", "葉", "蘇", "莊", "呂", "江", "何", "蕭", "羅", "高"},
      {"臺北市", "新北市", "桃園市", "臺中市", "臺南市", "高雄市", "基隆市", "新竹市", "嘉義市",
       "香港", "九龍", "澳門", "宜蘭縣", "花蓮縣", "屏東縣", "彰化縣"},
      {"中正區忠孝東路", "大安區復興南路", "信義區松仁路", "中山區南京東路", "板橋區文化路",
       "西屯區臺灣大道", "東區長榮路", "前鎮區中山二路", "彌敦道", "皇后大道中", "德輔道", "民生路",
       "中華路", "和平東路"},
      {"台灣電子股份有限公司", "業務經理", "會計部", "下午再聯絡", "大學同學", "技術總監",
       "香港貿易有限公司", "客戶", "鄰居", "生日在十月", "人力資源處", "律師事務所", "醫師",
       "國小老師", "朋友介紹", "資訊部"},
      "+886 9",
      "gmail.com"};
  return l;
}

// Written in both EUC-KR and UTF-16BE. The first goes through the windows-949 converter, so its
// character set is the limit for new words.
inline const Language& korean() {
  static const Language l{
      "Korean",
      {"이름", "성", "휴대전화", "전화번호", "이메일", "주소", "도시", "회사", "메모"},
      {"민준", "서연", "지훈", "서준", "하은", "도윤", "지우", "예준", "수아", "지민", "현우",
       "지원", "영수", "영희", "철수", "미경", "정희", "성민", "은지", "동현", "혜진", "상철"},
      {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임", "한", "오", "서", "신", "권",
       "황", "안", "송", "류", "전", "홍", "고", "문", "양", "손", "배", "백", "허", "유", "남"},
      {"서울특별시", "부산광역시", "인천광역시", "대구광역시", "대전광역시", "광주광역시",
       "울산광역시", "수원시", "성남시", "고양시", "용인시", "창원시", "청주시", "전주시", "제주시",
       "포항시"},
      {"강남구 테헤란로", "종로구 세종대로", "중구 명동길", "마포구 월드컵로", "송파구 올림픽로",
       "해운대구 해운대로", "서초구 반포대로", "영등포구 여의대로", "수성구 달구벌대로",
       "유성구 대학로", "중앙로", "시청로"},
      {"주식회사 한빛전자", "영업부 과장", "회계팀", "오후에 전화하기", "대학교 동기", "기술이사",
       "서울무역 주식회사", "거래처", "이웃", "생일은 칠월", "인사팀", "변호사", "치과의사",
       "초등학교 선생님", "친구 소개", "고객지원센터"},
      "010-",
      "naver.com"};
  return l;
}

/// A labelled case: the encoding's canonical name, the language and the text's bytes in it.
struct Sample {
  // Views a literal of the encodings table, so a sample may outlive the call that made it.
  std::string_view encoding;
  std::string_view language;
  // Holds NUL bytes in the UTF-16 samples, so its length must come from size() and not from a
  // search for the end.
  std::string bytes;
};

/// One encoding of the corpus and the languages written in it.
struct Labelled {
  // The name that detect_encoding is expected to return. It is kept apart from the ICU name
  // because the two differ for the double-byte encodings, as with GBK and windows-936-2000.
  std::string_view encoding;
  const char* icu;  // ICU converter that writes it
  // Must not be empty, since generate takes an index modulo its size.
  std::vector<const Language*> languages;
};

// The order of entries is part of the result: generate runs one random sequence through the whole
// table, so inserting or moving an entry changes the samples of the entries after it. The UTF-16LE
// and UTF-16BE converters write no byte order mark, so these samples have to be recognised by
// content.
inline const std::vector<Labelled>& encodings() {
  static const std::vector<Labelled> all{
      {"windows-1251", "windows-1251", {&russian()}},
      {"KOI8-R", "KOI8-R", {&russian()}},
      {"windows-1252", "windows-1252", {&german(), &spanish(), &french()}},
      {"windows-1250", "windows-1250", {&polish(), &czech()}},
      {"ISO-8859-2", "ISO-8859-2", {&polish(), &czech()}},
      {"Shift_JIS", "ibm-943_P15A-2003", {&japanese()}},
      {"GBK", "windows-936-2000", {&chinese_simplified()}},
      {"Big5", "windows-950-2000", {&chinese_traditional()}},
      {"EUC-KR", "windows-949-2000", {&korean()}},
      {"UTF-16LE", "UTF-16LE", {&russian(), &german(), &japanese()}},
      {"UTF-16BE", "UTF-16BE", {&russian(), &polish(), &korean()}},
  };
  return all;
}

/// Writes UTF-8 text in one encoding by ICU; a character it cannot write is an error of the
/// word lists, so it throws.
class Encoder {
 public:
  explicit Encoder(const char* icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    // On failure ucnv_open returns null, which conv_ holds harmlessly until the throw below, as a
    // unique_ptr does not call its deleter on null.
    conv_.reset(ucnv_open(icu_name, &status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no converter ") + icu_name);
    // By default ICU writes a substitution character for what it cannot encode. The stop callback
    // makes the conversion fail instead; without it a wrong word would slip into the samples as
    // substitutes and distort the measured shares.
    ucnv_setFromUCallBack(conv_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
  }
  // Although the method is const, the converter behind the pointer changes its state during a
  // call, so one Encoder must not be used by two threads at once. ucnv_fromUChars resets the
  // converter first, so calls do not affect each other.
  std::string operator()(std::string_view utf8) const {
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 needs no more units than UTF-8 has bytes: one to three bytes give one unit and four
    // give two. The extra unit leaves room for the closing NUL.
    std::vector<UChar> units(utf8.size() + 1);
    int32_t length = 0;
    // Invalid UTF-8 sets a failure in status. The next ICU call then returns at once, and the
    // single check after it reports either error.
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    // Ample for this corpus, whose encodings take at most two bytes per unit: one unit gets 4 + 8
    // = 12 bytes. A buffer that is too small counts as a failure and throws as well.
    std::string out(static_cast<std::size_t>(length) * 4 + 8, '\0');
    const int32_t written = ucnv_fromUChars(
        conv_.get(), out.data(), static_cast<int32_t>(out.size()), units.data(), length, &status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot write: " + std::string(utf8));
    // Drops the unused end of the buffer: Ж in windows-1251 keeps 1 byte of the 12.
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

 private:
  // A converter must go back to ICU through ucnv_close; the default deleter of unique_ptr would
  // call delete on it.
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  // Sole owner of the converter, which makes an Encoder movable but not copyable.
  std::unique_ptr<UConverter, Close> conv_;
};

/// One CSV line of a made-up contact in `lang`, in UTF-8, ending in CR LF.
inline std::string contact_line(const Language& lang, char delimiter, std::mt19937& rng) {
  // Both bounds of the distribution are inclusive, hence size() - 1; for an empty pool that would
  // wrap to a huge index. The standard fixes the output of mt19937 but not how the distribution
  // uses it, so the words picked for a seed can differ between standard libraries.
  auto pick = [&](const std::vector<std::string_view>& pool) {
    return std::string(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]);
  };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  std::string mail;
  // The length is drawn once, before the loop, and lies between 4 and 9 letters.
  for (int i = 0, n = 4 + static_cast<int>(rng() % 6); i < n; ++i)
    mail += static_cast<char>('a' + rng() % 26);
  // A braced list is evaluated from left to right, so the cells take their random numbers in this
  // order, and moving a cell changes all later samples. About a third of the rows have no e-mail
  // and half have no note, which leaves empty cells as real exports do.
  const std::string cells[] = {
      pick(lang.family),
      pick(lang.given),
      std::string(lang.phone_prefix) + digits(2) + " " + digits(3) + "-" + digits(2) + "-" +
          digits(2),
      rng() % 3 == 0 ? std::string() : mail + "@" + std::string(lang.mail_domain),
      pick(lang.places),
      pick(lang.streets) + " " + std::to_string(1 + rng() % 120),
      rng() % 2 == 0 ? pick(lang.notes) : std::string(),
  };
  std::string line;
  for (const std::string& cell : cells) {
    // An empty line marks the first cell. This works because that cell is a family name and not
    // empty; an optional cell in first place would lose its delimiter.
    if (!line.empty()) line += delimiter;
    // A cell holding the delimiter must be quoted, and about a quarter of the others are quoted
    // too. The random number is drawn only when the delimiter is absent. Quotes inside a cell are
    // not doubled, so a pool word must not contain one.
    const bool quote = cell.find(delimiter) != std::string::npos || rng() % 4 == 0;
    line += quote ? "\"" + cell + "\"" : cell;
  }
  return line + "\r\n";
}

/// `count` texts of exactly `length` bytes (cut between characters, so a text may end a byte
/// or two short) in each encoding of the corpus, its languages taken in turn; deterministic.
inline std::vector<Sample> generate(std::size_t length, std::size_t count, unsigned seed = 1) {
  std::vector<Sample> out;
  // One generator serves all encodings, so a sample depends on the seed, the length, the count and
  // the entries before it. Asking for more samples is thus not the same as extending an earlier
  // set.
  std::mt19937 rng(seed);
  for (const Labelled& labelled : encodings()) {
    const Encoder encode(labelled.icu);
    for (std::size_t n = 0; n < count; ++n) {
      // With three languages, samples 0, 1 and 2 take one each and sample 3 starts over, so a
      // count divisible by three gives equal parts.
      const Language& lang = *labelled.languages[n % labelled.languages.size()];
      // The literal also ends in a NUL at index 3, which % 3 cannot reach.
      const char delimiter = ",;\t"[rng() % 3];
      // Holds at most one waiting line: the header if there is one, later a contact line.
      std::vector<std::string> lines;
      if (rng() % 2 == 0) {  // a header line, as most exports have
        std::string header;
        for (const std::string_view cell : lang.header) {
          if (!header.empty()) header += delimiter;
          header += cell;
        }
        lines.push_back(header + "\r\n");
      }
      std::string bytes;
      for (bool full = false; !full;) {
        // Runs whenever nothing waits, so a sample of any length is filled with fresh contacts
        // after the header.
        if (lines.empty()) lines.push_back(contact_line(lang, delimiter, rng));
        // The text is moved out before the clear, which would otherwise destroy it.
        const std::string line = std::move(lines.back());
        lines.clear();
        const std::string encoded = encode(line);
        // Sizes are compared after encoding, since the same line takes twice as many bytes in
        // UTF-16 as in a single-byte code page. With a length of 100 and 62 bytes written, a line
        // of 38 still fits and ends the sample; one of 45 goes on to the cut.
        if (bytes.size() + encoded.size() <= length) {
          bytes += encoded;
          full = bytes.size() == length;
          continue;
        }
        // The last line is cut between characters.
        for (std::size_t pos = 0; pos < line.size();) {
          std::size_t next = pos + 1;
          // Bytes of the form 10xxxxxx continue a UTF-8 character. For Ж, D0 96, next moves from 1
          // to 2, so both bytes go to the encoder together; half a character would be invalid and
          // throw.
          while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80)
            ++next;
          // Encoding one character at a time gives the same bytes as encoding the line at once,
          // because these encodings keep no shift state and write no mark.
          const std::string piece = encode(line.substr(pos, next - pos));
          // With one byte left, a two-byte character does not fit and the sample ends one short.
          if (bytes.size() + piece.size() > length) break;
          bytes += piece;
          pos = next;
        }
        // Ends the sample even when it is short; without this the loop would go on with new lines
        // and append them after the cut.
        full = true;
      }
      // Samples stay grouped by encoding, in table order, count of them for each.
      out.push_back({labelled.encoding, lang.name, std::move(bytes)});
    }
  }
  return out;
}

}  // namespace lumaro::corpus
