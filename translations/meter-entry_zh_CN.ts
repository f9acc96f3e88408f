<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>FindBar</name>
    <message>
        <source>Find user:</source>
        <translation>查找用户：</translation>
    </message>
    <message>
        <source>Find user</source>
        <translation>查找用户</translation>
    </message>
    <message>
        <source>Enter: the user&apos;s latest row; F3: the next; Shift+F3: the previous</source>
        <translation>回车：该用户最新的一行；F3：下一行；Shift+F3：上一行</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>关闭查找栏（Esc）</translation>
    </message>
    <message>
        <source>Passed the first row of user &apos;%1&apos;; on at the last</source>
        <translation>已过用户 &apos;%1&apos; 的第一行，转到最后一行</translation>
    </message>
    <message>
        <source>Passed the last row of user &apos;%1&apos;; on at the first</source>
        <translation>已过用户 &apos;%1&apos; 的最后一行，转到第一行</translation>
    </message>
    <message>
        <source>No rows of user &apos;%1&apos; in the grid</source>
        <translation>表格中没有用户 &apos;%1&apos; 的行</translation>
    </message>
    <message>
        <source>The grid shows no rows until a reading is recorded</source>
        <translation>录入读数之前，表格不显示任何行</translation>
    </message>
    <message>
        <source>Another program has the table locked; the row shows as soon as it is free</source>
        <translation>另一个程序锁定了读数表；解锁后立即显示该行</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>User &apos;%1&apos; has no reading in the table yet, and a first reading can&apos;t be recorded here: enter it with meter-table add-user ID READING, then record the later ones here.</source>
        <translation>用户 &apos;%1&apos; 在读数表中还没有读数，首次读数不能在这里录入：请用 meter-table add-user ID READING 录入首次读数，以后的读数再在这里录入。</translation>
    </message>
    <message>
        <source>the encoding %1 is not known to this program</source>
        <translation>本程序不认识编码 %1</translation>
    </message>
    <message>
        <source>not %1 text</source>
        <translation>不是 %1 文本</translation>
    </message>
    <message>
        <source>argument %1 refused: %2 (the encoding that LC_ALL, LC_CTYPE or LANG names)</source>
        <translation>参数 %1 被拒绝：%2（LC_ALL、LC_CTYPE 或 LANG 所指的编码）</translation>
    </message>
    <message>
        <source>a statement on the table did not finish within %1 seconds and was stopped</source>
        <translation>读数表上的一条语句在 %1 秒内没有完成，已被中止</translation>
    </message>
    <message>
        <source>%1 is a %2, not a plain table: readings are stored only in a plain table</source>
        <translation>%1 是%2，不是普通表：读数只存放在普通表中</translation>
    </message>
    <message>
        <source>table without row numbers</source>
        <translation>没有行号的表</translation>
    </message>
    <message>
        <source>virtual table</source>
        <translation>虚拟表</translation>
    </message>
    <message>
        <source>view</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>The table %1 is on the share %2, which is not connected: connect the site&apos;s shared drive there, then try again.</source>
        <translation>读数表 %1 在共享盘 %2 上，而该共享盘没有连接：请把站点的共享盘连接到那里，然后再试。</translation>
    </message>
    <message>
        <source>The folder %1 of the table %2 does not exist: an administrator makes it, writable for every clerk who records, and prepares the table with meter-table init.</source>
        <translation>读数表 %2 的文件夹 %1 不存在：请管理员建立该文件夹，让每个录入员都可以写入，并用 meter-table init 准备读数表。</translation>
    </message>
    <message>
        <source>%1 is not a folder, so the table %2 can&apos;t be in it.</source>
        <translation>%1 不是文件夹，所以读数表 %2 不能放在其中。</translation>
    </message>
    <message>
        <source>The table %1 is on %2, which is mounted read-only: nothing can be stored until it is mounted for writing.</source>
        <translation>读数表 %1 在 %2 上，而它是以只读方式挂载的：在以可写方式挂载之前，什么也不能存入。</translation>
    </message>
    <message>
        <source>The folder %1 can&apos;t be written by this user: SQLite writes its journal beside the table while it stores a row. An administrator makes the folder writable for every clerk who records.</source>
        <translation>当前用户不能写入文件夹 %1：SQLite 存入一行时要在读数表旁边写日志文件。请管理员让每个录入员都可以写入该文件夹。</translation>
    </message>
    <message>
        <source>There is no table file %1: an administrator prepares it with meter-table init and gives every user a first reading with meter-table add-user.</source>
        <translation>没有读数表文件 %1：请管理员用 meter-table init 准备读数表，并用 meter-table add-user 为每个用户录入首次读数。</translation>
    </message>
    <message>
        <source>%1 is a folder, not a table file.</source>
        <translation>%1 是文件夹，不是读数表文件。</translation>
    </message>
    <message>
        <source>This user may not read the table file %1: an administrator gives every clerk who records the right to read and write it.</source>
        <translation>当前用户不能读取读数表文件 %1：请管理员给每个录入员读写该文件的权限。</translation>
    </message>
    <message>
        <source>%1 is not a readings table: it is not an SQLite database.</source>
        <translation>%1 不是读数表：它不是 SQLite 数据库。</translation>
    </message>
    <message>
        <source>This user may read the table file %1 but not write it: an administrator gives every clerk who records the right to write it.</source>
        <translation>当前用户可以读取读数表文件 %1，但不能写入：请管理员给每个录入员写入该文件的权限。</translation>
    </message>
    <message>
        <source>The table file is %1.</source>
        <translation>读数表文件是 %1。</translation>
    </message>
    <message>
        <source>the server connection does not speak UTF-8</source>
        <translation>服务器连接不使用 UTF-8</translation>
    </message>
    <message>
        <source>the server sent a row without its key</source>
        <translation>服务器发来的一行没有行键</translation>
    </message>
    <message>
        <source>the server sent a row of too few columns</source>
        <translation>服务器发来的一行列数太少</translation>
    </message>
    <message>
        <source>the server driver gives no handle to its connection</source>
        <translation>服务器驱动程序没有给出其连接的句柄</translation>
    </message>
    <message>
        <source>%1: Table &apos;%2&apos; has no column RowKey, by which its rows are told apart (see the shipped server schema)</source>
        <translation>%1: 表 &apos;%2&apos; 没有用来区分各行的 RowKey 列（见随附的服务器表结构）</translation>
    </message>
    <message>
        <source>materialized view</source>
        <translation>物化视图</translation>
    </message>
    <message>
        <source>foreign table</source>
        <translation>外部表</translation>
    </message>
    <message>
        <source>column %1 is neither an identity column nor numbered by a sequence, so a new row gets no key of its own and could not be found again once stored (see the shipped server schema)</source>
        <translation>列 %1 既不是标识列，也不由序列编号，所以新行得不到自己的键，存入后就无法再找到（见随附的服务器表结构）</translation>
    </message>
    <message>
        <source>The row was not stored</source>
        <translation>该行没有存入</translation>
    </message>
    <message>
        <source>The recording of %2 for user &apos;%1&apos; is stored on the server.</source>
        <translation>用户 &apos;%1&apos; 的读数 %2 已存入服务器。</translation>
    </message>
    <message>
        <source>The recording of %2 for user &apos;%1&apos; is not stored on the server; record it again.</source>
        <translation>用户 &apos;%1&apos; 的读数 %2 没有存入服务器；请重新录入。</translation>
    </message>
    <message>
        <source>the server has not finished it yet</source>
        <translation>服务器尚未完成</translation>
    </message>
    <message>
        <source>The server has not confirmed the recording of %2 for user &apos;%1&apos; (%3). Recording it again stores it only if it was not stored.</source>
        <translation>服务器尚未确认用户 &apos;%1&apos; 的读数 %2（%3）。重新录入时，只有在尚未存入的情况下才会存入。</translation>
    </message>
    <message>
        <source>%1: Field &apos;%2&apos; is declared &apos;%3&apos;, so its readings compare as text, not as numbers; the table must declare it INTEGER</source>
        <translation>%1: 字段 &apos;%2&apos; 声明为 &apos;%3&apos;，所以其读数按文本而不是按数值比较；读数表必须把它声明为 INTEGER</translation>
    </message>
    <message>
        <source>The previous reading of user &apos;%1&apos; changed meanwhile; record again</source>
        <translation>用户 &apos;%1&apos; 的上次读数在此期间已经改变；请重新录入</translation>
    </message>
    <message>
        <source>Another user changed or deleted this row meanwhile; it now shows as the table holds it</source>
        <translation>另一个用户在此期间修改或删除了这一行；现在显示的是读数表中的内容</translation>
    </message>
    <message>
        <source>This reading was not stored: record it again, or press Esc to drop the row</source>
        <translation>这个读数没有存入：请重新录入，或按 Esc 放弃这一行</translation>
    </message>
    <message>
        <source>%1: The row can&apos;t be read now; try again in a moment</source>
        <translation>%1: 现在无法读取这一行；请稍后再试</translation>
    </message>
    <message>
        <source>The row was stored, but the table no longer holds it</source>
        <translation>该行已经存入，但读数表中已经没有它了</translation>
    </message>
    <message>
        <source>%1 (outside any group)</source>
        <translation>%1（不在任何组中）</translation>
    </message>
    <message>
        <source>can&apos;t be read (%1); every desk&apos;s user must be able to read it</source>
        <translation>无法读取（%1）；每台录入机的用户都必须能够读取它</translation>
    </message>
    <message>
        <source>can&apos;t be read as a settings file ([group] lines and key=value lines)</source>
        <translation>无法作为设置文件读取（[组] 行和 key=value 行）</translation>
    </message>
    <message>
        <source>site setting %1: %2</source>
        <translation>站点设置 %1：%2</translation>
    </message>
    <message>
        <source>can&apos;t be read; every desk&apos;s user must be able to read it</source>
        <translation>无法读取；每台录入机的用户都必须能够读取它</translation>
    </message>
    <message>
        <source>%1: not a setting of this program; the file holds only [server] connection</source>
        <translation>%1：不是本程序的设置；该文件只能包含 [server] connection</translation>
    </message>
    <message>
        <source>[server] connection: empty; name the server there, or remove the setting to keep the table in the file at the fixed path</source>
        <translation>[server] connection：为空；请在那里指定服务器，或删除该设置，让读数表留在固定路径上的文件中</translation>
    </message>
    <message>
        <source>[server] connection: %1</source>
        <translation>[server] connection：%1</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>The server connection string can&apos;t be read: %1</source>
        <translation>无法读取服务器连接字符串：%1</translation>
    </message>
    <message>
        <source>The server connection string must not hold a password: keep it in the .pgpass file or the service file</source>
        <translation>服务器连接字符串中不能含有密码：请把密码放在 .pgpass 文件或服务文件中</translation>
    </message>
    <message>
        <source>The server connection string must not hold a &apos;;&apos;</source>
        <translation>服务器连接字符串中不能含有 &apos;;&apos;</translation>
    </message>
    <message>
        <source>the SQLite driver gives no handle to its connection</source>
        <translation>SQLite 驱动程序没有给出其连接的句柄</translation>
    </message>
    <message>
        <source>the engine would not make the table&apos;s writes durable (PRAGMA synchronous is %1)</source>
        <translation>数据库引擎不肯让读数表的写入可靠地落盘（PRAGMA synchronous 为 %1）</translation>
    </message>
    <message>
        <source>%1: Table &apos;%2&apos; has columns named rowid, _rowid_ and oid, so its rows can&apos;t be told apart</source>
        <translation>%1: 表 &apos;%2&apos; 有名为 rowid、_rowid_ 和 oid 的列，所以无法区分其各行</translation>
    </message>
    <message>
        <source>The journal %1 beside the table names another file, %2, as part of its transaction; this program never writes such a journal, so it is not the table&apos;s own. Nothing was rolled back or deleted. An administrator should check the journal and remove it; until then the table can&apos;t be read</source>
        <translation>读数表旁边的日志文件 %1 把另一个文件 %2 列为其事务的一部分；本程序从不写这样的日志文件，所以它不是读数表自己的。没有回滚或删除任何内容。请管理员检查并删除该日志文件；在此之前读数表无法读取</translation>
    </message>
    <message>
        <source>SQLite was to delete %1, which is not one of the table&apos;s own journal files; it was left alone. An administrator should check the files beside the table (%2)</source>
        <translation>SQLite 要删除 %1，但它不是读数表自己的日志文件；该文件未被改动。请管理员检查读数表旁边的文件（%2）</translation>
    </message>
    <message>
        <source>not a list of unconfirmed recordings (%1)</source>
        <translation>不是未确认录入的列表（%1）</translation>
    </message>
    <message>
        <source>no &quot;recordings&quot; list</source>
        <translation>没有 &quot;recordings&quot; 列表</translation>
    </message>
    <message>
        <source>cannot be removed</source>
        <translation>无法删除</translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation>无法建立其文件夹</translation>
    </message>
    <message>
        <source>another copy of the program keeps it locked</source>
        <translation>本程序的另一个副本锁定了它</translation>
    </message>
    <message>
        <source>an entry without its key or transaction</source>
        <translation>有一项缺少键或事务</translation>
    </message>
    <message>
        <source>copy moves a table into a PostgreSQL server: give --server CONNINFO, or name the server in the site setting</source>
        <translation>copy 把读数表移入 PostgreSQL 服务器：请给出 --server CONNINFO，或在站点设置中指定服务器</translation>
    </message>
    <message>
        <source>no command after &apos;%1&apos;</source>
        <translation>&apos;%1&apos; 之后没有命令</translation>
    </message>
    <message>
        <source>the header must name the columns %1, each once</source>
        <translation>标题行必须列出 %1 各列，每列一次</translation>
    </message>
    <message>
        <source>unknown column &apos;%1&apos;; %2</source>
        <translation>未知的列 &apos;%1&apos;；%2</translation>
    </message>
    <message>
        <source>column &apos;%1&apos; named twice; %2</source>
        <translation>列 &apos;%1&apos; 出现了两次；%2</translation>
    </message>
    <message>
        <source>%1 columns named; %2</source>
        <translation>列出了 %1 列；%2</translation>
    </message>
    <message>
        <source>%1: longer than %2 characters</source>
        <translation>%1：超过 %2 个字符</translation>
    </message>
    <message>
        <source>%1: not %2 text</source>
        <translation>%1：不是 %2 文本</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1: %2: nothing imported</source>
        <translation>%1：%2：什么也没有导入</translation>
    </message>
    <message>
        <source>%1 fields; a row has %2</source>
        <translation>%1 个字段；一行应有 %2 个</translation>
    </message>
    <message>
        <source>malformed quoting (a quote inside an unquoted field, or text after a closing quote)</source>
        <translation>引号格式错误（未加引号的字段中有引号，或右引号之后还有文本）</translation>
    </message>
    <message>
        <source>a quoted field is not closed</source>
        <translation>加引号的字段没有结束</translation>
    </message>
    <message>
        <source>%1 has no header row: nothing imported</source>
        <translation>%1 没有标题行：什么也没有导入</translation>
    </message>
    <message>
        <source>%1 is the table itself; name another CSV file</source>
        <translation>%1 就是读数表本身；请指定另一个 CSV 文件</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>无法写到标准输出</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>the header has no form in %1</source>
        <translation>标题行无法用 %1 表示</translation>
    </message>
    <message>
        <source>line %1: %2: &apos;%3&apos; has no form in %4</source>
        <translation>第 %1 行：%2：&apos;%3&apos; 无法用 %4 表示</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>标准输出</translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: %2</source>
        <translation>%1 不是 Paradox 表：%2</translation>
    </message>
    <message>
        <source>the file is shorter than a header (%1 bytes)</source>
        <translation>文件比文件头还短（%1 字节）</translation>
    </message>
    <message>
        <source>the header gives a block size of %1 KB</source>
        <translation>文件头给出的块大小为 %1 KB</translation>
    </message>
    <message>
        <source>the header gives a header size of %1 bytes for a file of %2</source>
        <translation>文件头给出的文件头大小为 %1 字节，而文件只有 %2 字节</translation>
    </message>
    <message>
        <source>the header gives a record size of %1 bytes</source>
        <translation>文件头给出的记录大小为 %1 字节</translation>
    </message>
    <message>
        <source>the header counts %1 records, but the file holds at most %2</source>
        <translation>文件头记有 %1 条记录，但文件最多只能容纳 %2 条</translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: reading its header did not finish within %2 seconds</source>
        <translation>%1 不是 Paradox 表：读取其文件头在 %2 秒内没有完成</translation>
    </message>
    <message>
        <source>%1 is not a whole number</source>
        <translation>%1 不是整数</translation>
    </message>
    <message>
        <source>day %1 is not a date</source>
        <translation>第 %1 天不是有效日期</translation>
    </message>
    <message>
        <source>the reading is empty</source>
        <translation>读数为空</translation>
    </message>
    <message>
        <source>%1 is not a Paradox table: its fields overrun its %2-byte records</source>
        <translation>%1 不是 Paradox 表：其字段超出了 %2 字节的记录</translation>
    </message>
    <message>
        <source>%1 has no field %2; a legacy readings table has the fields %3</source>
        <translation>%1 没有字段 %2；旧读数表应有字段 %3</translation>
    </message>
    <message>
        <source>field %1 of %2 has Paradox type %3, which can&apos;t be read as %1</source>
        <translation>%2 的字段 %1 的 Paradox 类型为 %3，不能作为 %1 读取</translation>
    </message>
    <message>
        <source>cannot read the text of %1 (code page %2): %3</source>
        <translation>无法读取 %1 的文本（代码页 %2）：%3</translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation>无法读取：%1</translation>
    </message>
    <message>
        <source>records %1 to %2</source>
        <translation>第 %1 到 %2 条记录</translation>
    </message>
    <message>
        <source>not read: the import stops after %1 records that can&apos;t be read</source>
        <translation>未读取：遇到 %1 条无法读取的记录后导入停止</translation>
    </message>
    <message>
        <source>nothing imported: 1 row refused</source>
        <translation>什么也没有导入：1 行被拒绝</translation>
    </message>
    <message>
        <source>nothing imported: %1 rows refused</source>
        <translation>什么也没有导入：%1 行被拒绝</translation>
    </message>
    <message>
        <source>the server schema is missing from this build of meter-table</source>
        <translation>这个版本的 meter-table 缺少服务器表结构</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
    <message>
        <source>the server&apos;s readings table is not empty; copy moves a table into an empty one only</source>
        <translation>服务器上的读数表不是空的；copy 只把读数表移入空表</translation>
    </message>
    <message>
        <source>ID and ReadNum are required</source>
        <translation>ID 和 ReadNum 是必需的</translation>
    </message>
    <message>
        <source>nothing copied: 1 row refused</source>
        <translation>什么也没有复制：1 行被拒绝</translation>
    </message>
    <message>
        <source>nothing copied: %1 rows refused</source>
        <translation>什么也没有复制：%1 行被拒绝</translation>
    </message>
    <message>
        <source>nothing copied: the server holds %1 rows with checksum %2, the file %3 rows with checksum %4</source>
        <translation>什么也没有复制：服务器上有 %1 行，校验和为 %2；文件中有 %3 行，校验和为 %4</translation>
    </message>
    <message>
        <source>the schema is missing from this build of meter-table</source>
        <translation>这个版本的 meter-table 缺少表结构</translation>
    </message>
    <message>
        <source>%1 already exists; init never touches an existing file</source>
        <translation>%1 已经存在；init 从不改动已有的文件</translation>
    </message>
    <message>
        <source>cannot create %1: %2</source>
        <translation>无法建立 %1：%2</translation>
    </message>
    <message>
        <source>user &apos;%1&apos; already has readings; add-user enters only a first reading, later ones are recorded in meter-entry</source>
        <translation>用户 &apos;%1&apos; 已经有读数；add-user 只录入首次读数，以后的读数在 meter-entry 中录入</translation>
    </message>
    <message>
        <source>unknown encoding &apos;%1&apos;</source>
        <translation>未知编码 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>encoding &apos;%1&apos; does not write commas, quotes and line ends as ASCII; CSV needs an encoding that does, such as UTF-8 or GB18030</source>
        <translation>编码 &apos;%1&apos; 不把逗号、引号和换行写成 ASCII；CSV 需要这样写的编码，例如 UTF-8 或 GB18030</translation>
    </message>
    <message>
        <source>encoding &apos;%1&apos; has no byte order mark</source>
        <translation>编码 &apos;%1&apos; 没有字节顺序标记</translation>
    </message>
    <message>
        <source>The recording was not stored; record again.</source>
        <translation>读数没有存入；请重新录入。</translation>
    </message>
    <message>
        <source>The server did not confirm the recording, and it could not be noted (%1): look in the grid whether it was stored before recording it again.</source>
        <translation>服务器没有确认这次录入，而且无法记下这次录入（%1）：请先在表格中查看是否已经存入，再决定是否重新录入。</translation>
    </message>
    <message>
        <source>The server did not confirm the recording. Recording it again stores it only if it was not stored.</source>
        <translation>服务器没有确认这次录入。重新录入时，只有在尚未存入的情况下才会存入。</translation>
    </message>
    <message>
        <source>a PostgreSQL server is named, but this build of the program has no server engine: it keeps the readings table only in the file %1</source>
        <translation>设置中指定了 PostgreSQL 服务器，但本程序的这个版本不含服务器引擎：读数表只保存在文件 %1 中</translation>
    </message>
    <message>
        <source>the server engine needs libpq (libpq.so.5), which is not installed: %1</source>
        <translation>服务器引擎需要 libpq（libpq.so.5），但它没有安装：%1</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver uses another SQLite library (%1, %2) than the program (%3, %4); with two SQLite libraries in one program the table is not opened</source>
        <translation>Qt 的 SQLite 驱动程序使用的 SQLite 库（%1，%2）与本程序的（%3，%4）不同；一个程序中有两个 SQLite 库时，不打开读数表</translation>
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
        <translation>无法连接到显示 &apos;%1&apos; 来打开窗口；请在桌面会话中启动 meter-entry，或在 DISPLAY 中指定一个正在运行的显示</translation>
    </message>
    <message>
        <source>the window can&apos;t be opened on the platform &apos;%1&apos; that QT_QPA_PLATFORM names</source>
        <translation>无法在 QT_QPA_PLATFORM 所指的平台 &apos;%1&apos; 上打开窗口</translation>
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
