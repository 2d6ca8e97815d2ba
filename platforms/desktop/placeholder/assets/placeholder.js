// Stands in for the front end until it is built: proves the page, its module and the bridge load.
const status = document.getElementById("status");
new QWebChannel(qt.webChannelTransport, (channel) => {
  const sablo = channel.objects.sablo;
  sablo.reply.connect((id, ok, payload) => {
    if (id === "version") status.textContent = ok ? `已连接到本机 · 版本 ${JSON.parse(payload)}` : JSON.parse(payload);
  });
  sablo.invoke("version", "plugin:app|version", "{}");
});
