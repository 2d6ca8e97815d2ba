import { render } from 'preact';
import { AppShell } from './shell/AppShell';
import { stopClickThrough } from './shell/click_through';
import './styles/theme.css';
import './styles/components.css';
import './styles/frame.css';
import './styles/connect.css';
import './styles/storage.css';
import './styles/debug.css';
import './styles/lists.css';
import './styles/dialogs.css';
import './styles/transfer.css';
import './styles/player.css';
import './styles/sync.css';
import './styles/settings.css';

stopClickThrough(window);
render(<AppShell />, document.getElementById('root')!);
