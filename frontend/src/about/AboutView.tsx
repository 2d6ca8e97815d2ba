import { useEffect, useState } from 'preact/hooks';

export function AboutView() {
  const [version, setVersion] = useState('');

  useEffect(() => {
    let live = true;
    // A script that cannot load leaves "…"; a failed call shows "未知".
    import('../bridge/app').then(
      (mod) =>
        mod.getVersion().then(
          (v) => live && setVersion(v),
          () => live && setVersion('未知'),
        ),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div class="pane">
      <div class="pane-header">
        <h2>关于</h2>
      </div>
      <div class="about-content">
        <div class="about-title-line">
          <span class="about-name">sablo</span>
          <span class="about-version">v{version || '…'}</span>
        </div>
        <div class="about-info">
          <div class="about-row">
            <span class="about-label">协议</span>
            <span class="about-value">Rio Receiver USB 逆向实现</span>
          </div>
          <div class="about-row">
            <span class="about-label">支持</span>
            <span class="about-value">Rio S50 / S30S · 跨存储歌单 · UTF-8 编码</span>
          </div>
          <div class="about-row">
            <span class="about-label">技术</span>
            <span class="about-value">C++20 · Qt WebEngine · Preact · libusb</span>
          </div>
        </div>
      </div>
    </div>
  );
}
