import { render } from 'preact';
import { App, viewFor } from './App';
import { createDocumentBridge } from './bridge';
import { applyTheme, currentTheme } from './theme';
import './styles.css';

const view = viewFor(window.location.search);
// Before the first render, so neither view flashes in the wrong theme or with the main view's background.
applyTheme(currentTheme());
if (view === 'overlay') document.body.classList.add('overlay-body');

const root = document.getElementById('root');
if (root) render(<App bridge={createDocumentBridge()} view={view} />, root);
