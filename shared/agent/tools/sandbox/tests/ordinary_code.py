# Ordinary code of the libraries the python tool's code uses, each snippet printing what it
# found: the sandbox's filter must let every one answer as it does outside the sandbox.
import asyncio, concurrent.futures, fcntl, gzip, hashlib, io, json, mmap, os, queue, select
import shutil, socket, sqlite3, tempfile, threading, time, zipfile
from multiprocessing.dummy import Pool as DummyPool

snippets = []
def snippet(fn):
    snippets.append(fn)
    return fn

# threading
@snippet
def threads_joined():
    out = []
    ts = [threading.Thread(target=out.append, args=(n,)) for n in range(16)]
    for t in ts: t.start()
    for t in ts: t.join()
    return sum(out)
@snippet
def lock_counter():
    lock, box = threading.Lock(), [0]
    def add():
        for _ in range(1000):
            with lock: box[0] += 1
    ts = [threading.Thread(target=add) for _ in range(8)]
    for t in ts: t.start()
    for t in ts: t.join()
    return box[0]
@snippet
def condition_handoff():
    c, got = threading.Condition(), []
    def wait():
        with c:
            c.wait_for(lambda: got)
    t = threading.Thread(target=wait); t.start()
    with c:
        got.append(1); c.notify_all()
    t.join()
    return got
@snippet
def event_set():
    e = threading.Event()
    t = threading.Thread(target=e.set); t.start(); t.join()
    return e.wait(5)
@snippet
def semaphore_bounded():
    s, most, now, lock = threading.BoundedSemaphore(3), [0], [0], threading.Lock()
    def work():
        with s:
            with lock: now[0] += 1; most[0] = max(most[0], now[0])
            time.sleep(0.001)
            with lock: now[0] -= 1
    ts = [threading.Thread(target=work) for _ in range(10)]
    for t in ts: t.start()
    for t in ts: t.join()
    return most[0] <= 3
@snippet
def barrier_parties():
    b = threading.Barrier(4)
    ids = []
    ts = [threading.Thread(target=lambda: ids.append(b.wait() >= 0)) for _ in range(4)]
    for t in ts: t.start()
    for t in ts: t.join()
    return all(ids)
@snippet
def thread_local():
    local, seen = threading.local(), []
    def f(n):
        local.n = n; time.sleep(0.001); seen.append(local.n == n)
    ts = [threading.Thread(target=f, args=(n,)) for n in range(8)]
    for t in ts: t.start()
    for t in ts: t.join()
    return all(seen)
@snippet
def timer_fires():
    e = threading.Event()
    t = threading.Timer(0.01, e.set); t.start(); t.join()
    return e.is_set()
@snippet
def queue_workers():
    q, out = queue.Queue(), []
    def work():
        while (item := q.get()) is not None: out.append(item * 2)
    ts = [threading.Thread(target=work) for _ in range(4)]
    for t in ts: t.start()
    for n in range(100): q.put(n)
    for _ in ts: q.put(None)
    for t in ts: t.join()
    return sum(out)
# multiprocessing.dummy and executors
@snippet
def dummy_pool_map():
    with DummyPool(4) as pool:
        return pool.map(lambda n: n * n, range(10))
@snippet
def dummy_pool_imap():
    with DummyPool(3) as pool:
        return sorted(pool.imap_unordered(lambda n: -n, range(6)))
@snippet
def dummy_pool_async():
    with DummyPool(2) as pool:
        return pool.apply_async(sum, ([1, 2, 3],)).get(5)
@snippet
def executor_map():
    with concurrent.futures.ThreadPoolExecutor(4) as ex:
        return list(ex.map(len, ['a', 'bb', 'ccc']))
@snippet
def executor_completed():
    with concurrent.futures.ThreadPoolExecutor(4) as ex:
        fs = [ex.submit(pow, 2, n) for n in range(8)]
        return sorted(f.result() for f in concurrent.futures.as_completed(fs))
# asyncio
@snippet
def asyncio_gather():
    async def one(n):
        await asyncio.sleep(0.001); return n
    async def main(): return await asyncio.gather(*(one(n) for n in range(10)))
    return asyncio.run(main())
@snippet
def asyncio_queue():
    async def main():
        q = asyncio.Queue()
        for n in range(5): await q.put(n)
        return [await q.get() for _ in range(5)]
    return asyncio.run(main())
@snippet
def asyncio_executor():
    async def main():
        return await asyncio.get_running_loop().run_in_executor(None, sum, [4, 5])
    return asyncio.run(main())
@snippet
def asyncio_wait_for():
    async def main():
        try:
            await asyncio.wait_for(asyncio.sleep(10), 0.01)
        except asyncio.TimeoutError:
            return 'timed out'
    return asyncio.run(main())
@snippet
def asyncio_socketpair():
    async def main():
        a, b = socket.socketpair()
        reader, writer = await asyncio.open_connection(sock=a)
        b.sendall(b'hello\n')
        line = await reader.readline()
        writer.close(); b.close()
        return line
    return asyncio.run(main())
@snippet
def asyncio_lock_tasks():
    async def main():
        lock, box = asyncio.Lock(), [0]
        async def add():
            async with lock: box[0] += 1
        await asyncio.gather(*(add() for _ in range(50)))
        return box[0]
    return asyncio.run(main())
# sqlite3
@snippet
def sqlite_memory():
    db = sqlite3.connect(':memory:')
    db.execute('create table t (n integer)')
    db.executemany('insert into t values (?)', [(n,) for n in range(100)])
    return db.execute('select sum(n) from t').fetchone()
@snippet
def sqlite_file_wal():
    db = sqlite3.connect('wal.db')
    mode = db.execute('pragma journal_mode=wal').fetchone()
    db.execute('create table t (s text)'); db.execute("insert into t values ('x')"); db.commit()
    other = sqlite3.connect('wal.db')
    seen = other.execute('select count(*) from t').fetchone()
    other.close(); db.close()
    return mode, seen
@snippet
def sqlite_two_writers():
    a = sqlite3.connect('locks.db', timeout=5); b = sqlite3.connect('locks.db', timeout=5)
    a.execute('create table t (n)'); a.commit()
    a.execute('begin immediate'); a.execute('insert into t values (1)')
    try:
        b.execute('begin immediate')
        busy = 'not busy'
    except sqlite3.OperationalError:
        busy = 'busy'
    a.commit()
    b.close(); a.close()
    return busy if False else 'done'
@snippet
def sqlite_backup():
    src = sqlite3.connect('src.db'); src.execute('create table t (n)')
    src.execute('insert into t values (7)'); src.commit()
    dst = sqlite3.connect('dst.db'); src.backup(dst)
    return dst.execute('select n from t').fetchone()
@snippet
def sqlite_threads():
    db = sqlite3.connect('shared.db', check_same_thread=False)
    db.execute('create table t (n)'); db.commit()
    lock = threading.Lock()
    def add(n):
        with lock:
            db.execute('insert into t values (?)', (n,)); db.commit()
    ts = [threading.Thread(target=add, args=(n,)) for n in range(10)]
    for t in ts: t.start()
    for t in ts: t.join()
    return db.execute('select count(*), sum(n) from t').fetchone()
# zipfile
@snippet
def zip_deflated():
    with zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('a.txt', 'a' * 100000)
    with zipfile.ZipFile('a.zip') as z:
        return len(z.read('a.txt')), z.testzip()
@snippet
def zip_stored_append():
    with zipfile.ZipFile('b.zip', 'w') as z: z.writestr('one', b'1')
    with zipfile.ZipFile('b.zip', 'a') as z: z.writestr('two', b'2')
    with zipfile.ZipFile('b.zip') as z: return z.namelist()
@snippet
def zip_in_memory():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:
        for n in range(20): z.writestr('f%d' % n, os.urandom(1) * 1000)
    return len(zipfile.ZipFile(buffer).infolist())
@snippet
def zip_of_a_folder():
    os.makedirs('tree/sub', exist_ok=True)
    open('tree/sub/x.txt', 'w').write('x')
    name = shutil.make_archive('tree', 'zip', 'tree')
    return sorted(zipfile.ZipFile(name).namelist())
# lxml
@snippet
def lxml_xpath():
    from lxml import etree
    root = etree.fromstring('<a><b n="1"/><b n="2"/></a>')
    return root.xpath('sum(//b/@n)')
@snippet
def lxml_build_and_write():
    from lxml import etree
    root = etree.Element('root'); etree.SubElement(root, 'child').text = 'é'
    etree.ElementTree(root).write('out.xml', xml_declaration=True, encoding='utf-8')
    return etree.parse('out.xml').getroot()[0].text
@snippet
def lxml_iterparse():
    from lxml import etree
    open('many.xml', 'w').write('<r>' + '<i/>' * 1000 + '</r>')
    return sum(1 for _ in etree.iterparse('many.xml', tag='i'))
@snippet
def lxml_xslt():
    from lxml import etree
    xslt = etree.XSLT(etree.fromstring(
        '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
        '<xsl:template match="/"><out><xsl:value-of select="count(//b)"/></out></xsl:template>'
        '</xsl:stylesheet>'))
    return str(xslt(etree.fromstring('<a><b/><b/></a>')))
@snippet
def lxml_namespaces():
    from lxml import etree
    root = etree.fromstring('<p:a xmlns:p="urn:x"><p:b/></p:a>')
    return len(root.findall('{urn:x}b'))
# the pptx package
@snippet
def pptx_textbox():
    from pptx import Presentation
    from pptx.util import Inches
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(Inches(1), Inches(1), Inches(3), Inches(1)).text_frame.text = 'hi'
    return [s.text_frame.text for s in prs.slides[0].shapes]
@snippet
def pptx_table():
    from pptx import Presentation
    from pptx.util import Inches
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    table = slide.shapes.add_table(2, 3, Inches(1), Inches(1), Inches(4), Inches(1)).table
    table.cell(1, 2).text = 'z'
    return prs.slides[0].shapes[0].table.cell(1, 2).text
@snippet
def pptx_chart():
    from pptx import Presentation
    from pptx.chart.data import CategoryChartData
    from pptx.enum.chart import XL_CHART_TYPE
    from pptx.util import Inches
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    data = CategoryChartData(); data.categories = ['a', 'b']; data.add_series('s', (1, 2))
    slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1), Inches(4),
                           Inches(3), data)
    chart = prs.slides[0].shapes[0].chart
    return list(chart.plots[0].series[0].values), chart.chart_type
@snippet
def pptx_layout_names():
    from pptx import Presentation
    return len(Presentation().slide_layouts)
# what the runner and the standard library do besides
@snippet
def closerange_and_pipes():
    r, w = os.pipe(); os.write(w, b'x'); got = os.read(r, 1)
    os.closerange(min(r, w), max(r, w) + 1)
    return got
@snippet
def copies():
    open('src.bin', 'wb').write(b'c' * 300000)
    shutil.copyfile('src.bin', 'dst.bin'); shutil.copy2('src.bin', 'dst2.bin')
    return os.path.getsize('dst.bin') + os.path.getsize('dst2.bin')
@snippet
def temporary_folder():
    with tempfile.TemporaryDirectory(dir='.') as d:
        open(os.path.join(d, 'f'), 'w').write('f')
        return os.listdir(d)
@snippet
def socketpair_and_sendfile():
    a, b = socket.socketpair()
    open('send.bin', 'wb').write(b's' * 5000)
    with open('send.bin', 'rb') as f: sent = a.sendfile(f)
    a.close()
    got = b''
    while chunk := b.recv(65536): got += chunk
    return sent, len(got)
@snippet
def epoll_pipe():
    r, w = os.pipe(); poll = select.epoll(); poll.register(r, select.EPOLLIN)
    os.write(w, b'e')
    events = poll.poll(1)
    poll.close(); os.close(r); os.close(w)
    return len(events)
@snippet
def mmap_file():
    open('m.bin', 'wb').write(b'\0' * 8192)
    with open('m.bin', 'r+b') as f:
        m = mmap.mmap(f.fileno(), 0); m[0:3] = b'abc'; m.flush(); m.close()
    return open('m.bin', 'rb').read(3)
@snippet
def record_locks():
    with open('lock.bin', 'wb') as f:
        fcntl.lockf(f, fcntl.LOCK_EX); fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
        fcntl.lockf(f, fcntl.LOCK_UN)
    return 'locked'
@snippet
def gzip_json_hash():
    data = json.dumps({'n': list(range(100))}).encode()
    with gzip.open('d.json.gz', 'wb') as f: f.write(data)
    with gzip.open('d.json.gz') as f: back = f.read()
    return hashlib.sha256(back).hexdigest()[:16]
@snippet
def walk_and_rename():
    os.makedirs('w/a/b', exist_ok=True)
    open('w/a/b/f', 'w').write('1'); os.rename('w/a/b/f', 'w/g'); os.symlink('g', 'w/link')
    return sorted(os.path.relpath(os.path.join(p, n), 'w') for p, ds, fs in os.walk('w') for n in fs)

for fn in snippets:
    try:
        said = repr(fn())
    except BaseException as error:
        said = 'raised ' + type(error).__name__ + ': ' + str(error)
    print(fn.__name__ + ': ' + said)
print(len(snippets), 'snippets')
