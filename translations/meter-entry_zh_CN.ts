<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Messages</name>
    <message>
        <source>User &apos;%1&apos; has no reading in the table yet, and a first reading can&apos;t be recorded here: enter it with meter-table add-user ID READING, then record the later ones here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the encoding %1 is not known to this program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not %1 text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>argument %1 refused: %2 (the encoding that LC_ALL, LC_CTYPE or LANG names)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a statement on the table did not finish within %1 seconds and was stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a %2, not a plain table: readings are stored only in a plain table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>table without row numbers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>virtual table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The table %1 is on the share %2, which is not connected: connect the site&apos;s shared drive there, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 of the table %2 does not exist: an administrator makes it, writable for every clerk who records, and prepares the table with meter-table init.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder, so the table %2 can&apos;t be in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The table %1 is on %2, which is mounted read-only: nothing can be stored until it is mounted for writing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 can&apos;t be written by this user: SQLite writes its journal beside the table while it stores a row. An administrator makes the folder writable for every clerk who records.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no table file %1: an administrator prepares it with meter-table init and gives every user a first reading with meter-table add-user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a folder, not a table file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This user may not read the table file %1: an administrator gives every clerk who records the right to read and write it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a readings table: it is not an SQLite database.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This user may read the table file %1 but not write it: an administrator gives every clerk who records the right to write it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The table file is %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server connection does not speak UTF-8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server sent a row without its key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server sent a row of too few columns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server driver gives no handle to its connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: Table &apos;%2&apos; has no column RowKey, by which its rows are told apart (see the shipped server schema)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>materialized view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>foreign table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>column %1 is neither an identity column nor numbered by a sequence, so a new row gets no key of its own and could not be found again once stored (see the shipped server schema)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The row was not stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording of %2 for user &apos;%1&apos; is stored on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording of %2 for user &apos;%1&apos; is not stored on the server; record it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
The recording was not stored; record again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
The server did not confirm the recording, and it could not be noted (%2): look in the grid whether it was stored before recording it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
The server did not confirm the recording. Recording it again stores it only if it was not stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server has not finished it yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server has not confirmed the recording of %2 for user &apos;%1&apos; (%3). Recording it again stores it only if it was not stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: Field &apos;%2&apos; is declared &apos;%3&apos;, so its readings compare as text, not as numbers; the table must declare it INTEGER</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The previous reading of user &apos;%1&apos; changed meanwhile; record again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another user changed or deleted this row meanwhile; it now shows as the table holds it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This reading was not stored: record it again, or press Esc to drop the row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: The row can&apos;t be read now; try again in a moment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The row was stored, but the table no longer holds it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (outside any group)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can&apos;t be read (%1); every desk&apos;s user must be able to read it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can&apos;t be read as a settings file ([group] lines and key=value lines)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>site setting %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can&apos;t be read; every desk&apos;s user must be able to read it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: not a setting of this program; the file holds only [server] connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[server] connection: empty; name the server there, or remove the setting to keep the table in the file at the fixed path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[server] connection: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server connection string can&apos;t be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server connection string must not hold a password: keep it in the .pgpass file or the service file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server connection string must not hold a &apos;;&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the SQLite driver gives no handle to its connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine would not make the table&apos;s writes durable (PRAGMA synchronous is %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: Table &apos;%2&apos; has columns named rowid, _rowid_ and oid, so its rows can&apos;t be told apart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The journal %1 beside the table names another file, %2, as part of its transaction; this program never writes such a journal, so it is not the table&apos;s own. Nothing was rolled back or deleted. An administrator should check the journal and remove it; until then the table can&apos;t be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SQLite was to delete %1, which is not one of the table&apos;s own journal files; it was left alone. An administrator should check the files beside the table (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a list of unconfirmed recordings (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no &quot;recordings&quot; list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot be removed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another copy of the program keeps it locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an entry without its key or transaction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>copy moves a table into a PostgreSQL server: give --server CONNINFO, or name the server in the site setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command after &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header must name the columns %1, each once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown column &apos;%1&apos;; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>column &apos;%1&apos; named twice; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 columns named; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: longer than %2 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: not %2 text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2: nothing imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 fields; a row has %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>malformed quoting (a quote inside an unquoted field, or text after a closing quote)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a quoted field is not closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has no header row: nothing imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is the table itself; name another CSV file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header has no form in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: %2: &apos;%3&apos; has no form in %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>standard output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is shorter than a header (%1 bytes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header gives a block size of %1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header gives a header size of %1 bytes for a file of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header gives a record size of %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the header counts %1 records, but the file holds at most %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: reading its header did not finish within %2 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a whole number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>day %1 is not a date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reading is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: its fields overrun its %2-byte records</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has no field %2; a legacy readings table has the fields %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field %1 of %2 has Paradox type %3, which can&apos;t be read as %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the text of %1 (code page %2): %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>records %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not read: the import stops after %1 records that can&apos;t be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing imported: 1 row refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing imported: %1 rows refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server schema is missing from this build of meter-table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server&apos;s readings table is not empty; copy moves a table into an empty one only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID and ReadNum are required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing copied: 1 row refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing copied: %1 rows refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing copied: the server holds %1 rows with checksum %2, the file %3 rows with checksum %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the schema is missing from this build of meter-table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists; init never touches an existing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot create %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>user &apos;%1&apos; already has readings; add-user enters only a first reading, later ones are recorded in meter-entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown encoding &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoding &apos;%1&apos; does not write commas, quotes and line ends as ASCII; CSV needs an encoding that does, such as UTF-8 or GB18030</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>encoding &apos;%1&apos; has no byte order mark</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MeterEntry</name>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Try &apos;meter-entry --help&apos;.</source>
        <translation>请运行 &apos;meter-entry --help&apos; 查看用法。</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>未知选项 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>多余的参数 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Usage: meter-entry [--help] [--version]

Opens the window that records electricity meter readings into the readings table:
the PostgreSQL server named by the site setting
  %1
([server] connection=CONNINFO), else the file at the fixed path
  %2
The table is prepared with meter-table; meter-entry(1) tells more.

  -h, --help  tell how to use the program, and end
  --version   name the program&apos;s version, and end

Exit codes: 0 done, 1 no display to open the window on, 2 a usage error (an unknown argument, or one that is not text in the locale&apos;s encoding).
</source>
        <translation>用法：meter-entry [--help] [--version]

打开录入电表读数的窗口，读数记入读数表：
站点设置
  %1
（[server] connection=CONNINFO）所指的 PostgreSQL 服务器，否则为固定路径上的文件
  %2
读数表用 meter-table 准备；详见 meter-entry(1)。

  -h, --help  说明程序的用法，然后结束
  --version   显示程序的版本，然后结束

退出码：0 完成，1 没有可以打开窗口的显示，2 用法错误（未知的参数，或不是本地编码文本的参数）。
</translation>
    </message>
    <message>
        <source>no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start meter-entry in a desktop session</source>
        <translation>没有可以打开窗口的显示（DISPLAY 和 WAYLAND_DISPLAY 都未设置）；请在桌面会话中启动 meter-entry</translation>
    </message>
    <message>
        <source>the display &apos;%1&apos; can&apos;t be reached to open the window on; start meter-entry in a desktop session, or name a running display in DISPLAY</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MeterTable</name>
    <message>
        <source>the %1 file&apos;s text encoding: UTF-8 (default), GB18030, GBK or another name the system&apos;s converters know</source>
        <translation>%1 文件的文本编码：UTF-8（默认）、GB18030、GBK，或系统转换器认识的其他名称</translation>
    </message>
    <message>
        <source>Create a new readings table from the shipped schema.</source>
        <translation>按随附的表结构新建读数表。</translation>
    </message>
    <message>
        <source>Never touches an existing file, not even an empty one; the folder must exist.</source>
        <translation>从不改动已有的文件，空文件也不改动；文件夹必须已经存在。</translation>
    </message>
    <message>
        <source>Enter a user&apos;s first reading.</source>
        <translation>录入用户的首次读数。</translation>
    </message>
    <message>
        <source>meter-entry records a reading against the user&apos;s previous one, so every user needs a first reading before the window can be used. It is stored with consumption (UseNum) 0, since nothing consumed is known before it; Dat1 is DATE or today, Dat2 today. READING is a 32-bit whole number by the same rule as in the window. A user who already has rows is refused. Put -- before an ID or READING that starts with &apos;-&apos;.</source>
        <translation>meter-entry 录入读数时要和该用户的上次读数比较，所以每个用户在使用窗口之前都需要一个首次读数。首次读数的用电数（UseNum）记为 0，因为在此之前的用电量无从得知；Dat1 为 DATE 或今天，Dat2 为今天。READING 是 32 位整数，规则与窗口中相同。已有记录的用户会被拒绝。以 &apos;-&apos; 开头的 ID 或 READING 前请加 --。</translation>
    </message>
    <message>
        <source>the meter&apos;s user, taken as it stands</source>
        <translation>表的使用者，按原样使用</translation>
    </message>
    <message>
        <source>the first reading</source>
        <translation>首次读数</translation>
    </message>
    <message>
        <source>the reading date, YYYY-MM-DD (default today)</source>
        <translation>读表日期，YYYY-MM-DD（默认今天）</translation>
    </message>
    <message>
        <source>Append the rows of a CSV file to the table, all or nothing.</source>
        <translation>把 CSV 文件的各行追加到读数表，要么全部追加，要么一行也不追加。</translation>
    </message>
    <message>
        <source>The file has a header row naming ID, ReadNum, UseNum, Dat1 and Dat2 (any order and letter case), RFC 4180 quoting; ReadNum a 32-bit whole number, UseNum a whole number or empty, dates YYYY-MM-DD or empty. Every bad line is reported by its line number (the header is line 1) and then nothing is imported. The rows go in one transaction: meter-entry waits meanwhile, also during a dry run.</source>
        <translation>文件的标题行列出 ID、ReadNum、UseNum、Dat1 和 Dat2（顺序和大小写不限），引号规则按 RFC 4180；ReadNum 为 32 位整数，UseNum 为整数或空，日期为 YYYY-MM-DD 或空。每个有错的行都按行号报告（标题行是第 1 行），然后什么也不导入。所有行在一个事务中写入：在此期间 meter-entry 需要等待，试运行时也一样。</translation>
    </message>
    <message>
        <source>the CSV file to read</source>
        <translation>要读取的 CSV 文件</translation>
    </message>
    <message>
        <source>check every line as for real, then import nothing</source>
        <translation>像正式导入一样检查每一行，然后什么也不导入</translation>
    </message>
    <message>
        <source>Write every row of the table as CSV.</source>
        <translation>把读数表的每一行写成 CSV。</translation>
    </message>
    <message>
        <source>Same format as import; the five columns only. Without FILE.csv (or with -) the CSV goes to standard output. FILE.csv is replaced once it is complete; a value that has no form in the encoding is refused and no file is written. The table is read in short steps, so meter-entry can record meanwhile.</source>
        <translation>格式与 import 相同，只含五列。没有 FILE.csv（或为 -）时，CSV 写到标准输出。FILE.csv 在写完整之后才替换；编码中无法表示的值会被拒绝，并且不写任何文件。读数表分小步读取，所以 meter-entry 在此期间仍可录入。</translation>
    </message>
    <message>
        <source>the CSV file to write (default standard output)</source>
        <translation>要写入的 CSV 文件（默认标准输出）</translation>
    </message>
    <message>
        <source>begin with a byte order mark, which some spreadsheet programs need to tell the encoding</source>
        <translation>以字节顺序标记开头，有些电子表格程序需要它来识别编码</translation>
    </message>
    <message>
        <source>Append the records of a legacy Paradox readings table, all or nothing.</source>
        <translation>把旧的 Paradox 读数表的记录追加到读数表，要么全部追加，要么一条也不追加。</translation>
    </message>
    <message>
        <source>The Paradox table needs the fields ID, ReadNum, UseNum, Dat1 and Dat2 (alpha, short, long, number or date fields; other fields are left out). It is only read. Every bad record is reported by its number (from 1) and then nothing is imported.</source>
        <translation>Paradox 表需要 ID、ReadNum、UseNum、Dat1 和 Dat2 字段（alpha、short、long、number 或 date 类型；其他字段不读）。该表只读不写。每条有错的记录都按编号报告（从 1 开始），然后什么也不导入。</translation>
    </message>
    <message>
        <source>the Paradox table to read</source>
        <translation>要读取的 Paradox 表</translation>
    </message>
    <message>
        <source>Check what meter-entry relies on in the table.</source>
        <translation>检查读数表中 meter-entry 所依赖的各项。</translation>
    </message>
    <message>
        <source>Reports the five columns and their types, the index on (ID, ReadNum), that every reading is a 32-bit whole number (so each user&apos;s greatest reading is the numerically greatest), the journal mode and SQLite&apos;s integrity check, one line each; exits 1 on any problem.</source>
        <translation>逐行报告五列及其类型、(ID, ReadNum) 上的索引、每个读数是否都是 32 位整数（这样每个用户的最大读数就是数值最大的读数）、日志模式和 SQLite 的完整性检查；有任何问题时以 1 退出。</translation>
    </message>
    <message>
        <source>Move a site&apos;s SQLite readings table into the server&apos;s empty table, all or nothing.</source>
        <translation>把站点的 SQLite 读数表移入服务器上的空表，要么全部移入，要么一行也不移入。</translation>
    </message>
    <message>
        <source>Every row is checked by the import&apos;s rules and copied in the file&apos;s order, in one transaction; before it commits, the server&apos;s rows are read back and their count and SHA-256 checksum compared with the file&apos;s. The server is --server, or the one the site setting names. The file is only read.</source>
        <translation>每一行都按 import 的规则检查，按文件中的顺序在一个事务中复制；提交之前读回服务器上的行，把行数和 SHA-256 校验和与文件的比较。服务器由 --server 指定，否则是站点设置中指定的服务器。该文件只读不写。</translation>
    </message>
    <message>
        <source>the SQLite table file to copy</source>
        <translation>要复制的 SQLite 表文件</translation>
    </message>
    <message>
        <source>Exit codes: 0 done, 1 refused or a problem found, 2 usage error.
</source>
        <translation>退出码：0 完成，1 被拒绝或发现问题，2 用法错误。
</translation>
    </message>
    <message>
        <source>Usage: %1 [--table PATH | --server CONNINFO] COMMAND [ARGUMENTS]

Prepares, fills, checks and exports the readings table of meter-entry.

Commands:
</source>
        <translation>用法：%1 [--table PATH | --server CONNINFO] 命令 [参数]

准备、填充、检查和导出 meter-entry 的读数表。

命令：
</translation>
    </message>
    <message>
        <source>
Every command takes --table PATH (-t PATH), a readings table file, or --server
CONNINFO, a server&apos;s readings table by a libpq connection string, before or
after the command. Without either, it works on the table meter-entry records
into: the PostgreSQL server named by the site setting
  %1
([server] connection=CONNINFO), else the file at the fixed path
  %2
&apos;%3 COMMAND --help&apos; tells more about a command; &apos;%3 --version&apos; names the version.
</source>
        <translation>
每个命令都接受 --table PATH（-t PATH），即读数表文件；或 --server CONNINFO，即用
libpq 连接字符串指定的服务器上的读数表，放在命令之前或之后均可。两者都未给出时，
使用 meter-entry 录入的那张读数表：站点设置
  %1
（[server] connection=CONNINFO）所指的 PostgreSQL 服务器，否则为固定路径上的文件
  %2
&apos;%3 命令 --help&apos; 详细说明某个命令；&apos;%3 --version&apos; 显示版本。
</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos;.</source>
        <translation>请运行 &apos;%1 --help&apos; 查看用法。</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>未知命令 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Tells how to use this command.</source>
        <translation>说明本命令的用法。</translation>
    </message>
    <message>
        <source>the readings table (default %1, or the server the site setting names)</source>
        <translation>读数表（默认为 %1，或站点设置中指定的服务器）</translation>
    </message>
    <message>
        <source>the readings table on a PostgreSQL server, by a libpq connection string without a password</source>
        <translation>PostgreSQL 服务器上的读数表，用不含密码的 libpq 连接字符串指定</translation>
    </message>
    <message>
        <source>Usage: %1 %2 %3
</source>
        <translation>用法：%1 %2 %3
</translation>
    </message>
    <message>
        <source>too few arguments</source>
        <translation>参数太少</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>多余的参数 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>give --table or --server, not both</source>
        <translation>请给出 --table 或 --server，不要同时给出</translation>
    </message>
    <message>
        <source>give the table once</source>
        <translation>读数表只能给出一次</translation>
    </message>
    <message>
        <source>--table needs a path</source>
        <translation>--table 需要一个路径</translation>
    </message>
    <message>
        <source>--server needs a connection string</source>
        <translation>--server 需要一个连接字符串</translation>
    </message>
</context>
</TS>
